// Names for screen readers and GUI test tools: a field is named after the label that stands
// beside it, in the window's language.
#pragma once

class QLabel;
class QWidget;

// Gives every field that a label of `root` is the buddy of the label's text as accessible name
// (without accelerator marks and a trailing colon). Run after the window's texts are set.
void NameFieldsAfterLabels(QWidget *root);

// Makes `label` the buddy label of `field` and names the field after it.
void NameAfter(QLabel *label, QWidget *field);
