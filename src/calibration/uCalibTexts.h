// The fixed texts of the fast calibration window and of its reference import dialog, in the
// window's language (2052 Simplified Chinese, 1028 Traditional Chinese, any other code English).
// The model caption "R7052", the limit labels ("Min T"...), the import's "Open KV617 Data(.txt)" and
// "Open KV615 Data" and the verdicts "pass" and "No_Pass" are the same in every language.
#pragma once

#include <QString>

enum class TCalibText
{
    // ---- the calibration window
    Settings, // the limits and reference values column
    MinT,     // limit labels
    MaxT,
    MinRh,
    MaxRh,
    MinHpa,
    MaxHpa,
    MinTName, // what the limit edits are called for screen readers
    MaxTName,
    MinRhName,
    MaxRhName,
    MinHpaName,
    MaxHpaName,
    SaveSettings,
    ClearSettings,
    LoadKv617,
    Group, // %1: 1 … 6
    Time,
    StdTimeName, // %1: the group's caption
    StdT,        // reference value labels
    StdRh,
    StdHpa,
    TestT, // the logger's sample labels
    TestRh,
    TestHpa,
    OffsetT, // offset labels
    OffsetRh,
    OffsetHpa,
    BoxT, // offset labels inside the factory and custom offset boxes
    BoxRh,
    BoxHpa,
    FactoryOffsets, // group box
    FactoryName,    // %1: an offset label
    ReferenceGroup, // group box of the group choice
    ReferenceName,  // %1: a choice's caption
    Custom,
    CustomOffsets, // group box
    CustomName,    // %1: an offset label
    ReadFactory,   // buttons
    Compute,
    Calibrate,
    ClearFactory,
    Close,
    // ---- the calibration window's messages
    OffsetRangeHint,
    Saved,
    ClearQuestion,
    NoPassQuestion, // %1: the group's number
    NotStorable,    // %1: the field, %2: its text
    NoDataSet,
    // ---- the reference import dialog
    ImportCaption,
    SourceData,
    OpenKv617,
    SourceHint,
    AddLine,
    RemoveLine,
    RemoveAll,
    Ok,
    Cancel,
    TargetData,
    OpenKv615,
    TargetHint,
    OpenKv617Name, // what the two open buttons are called for screen readers
    OpenKv615Name,
    // A target line with fewer than four fields: %1 its number in the target list, %2 its text.
    ShortLine,
    ReadError,  // %1: the file's name, %2: why it cannot be read
    TooLarge,   // %1: the size limit in MB
    NotRegular, // a folder, a device
                // ---- the calibration certificate
    CertTitle,
    CertLogger,
    CertSerial,
    CertKind,
    CertTime,
    CertOperator,
    CertProgram,
    CertWritten,   // what was written: one of the three below
    CertFromGroup, // %1: the group's number
    CertFromCustom,
    CertCleared,
    CertGroups, // heading
    CertGroupCol,
    CertRefTime,
    CertChannel,
    CertReference,
    CertSample,
    CertOffset,
    CertVerdict,
    CertNotComputed,
    CertGroupWritten,    // under a group's time: its offsets are the ones written
    CertGroupNotWritten, // a group computed but not written
    CertLimits,          // %1, %2, %3: the limits of the three channels
    CertRange,           // %1 lowest, %2 highest
    CertTemperature,
    CertHumidity,
    CertPressure,
    CertOffsets, // heading
    CertAsFound,
    CertSent,
    CertAsLeft,
    CertReadBack,
    CertKept, // a blank field: the logger kept its offset
    CertMatches,
    CertDiffers,
    CertConfirmed,
    CertNotConfirmed,
    CertNotReadBack,
    CertCalibratedBy,
    CertCheckedBy,
    CertDate,
    // ---- the window's messages about the certificate
    CertMessageNotConfirmed, // %1: channel lines "T: sent 0.4, read back 0.3"
    CertChannelLine,         // %1 channel, %2 expected, %3 read back
    CertWrittenTo,           // %1: the file
    CertNotWritten,          // %1: the file, %2: why
    CertNotRecorded,         // %1: the file, %2: why

    // ---- the refusal of offsets out of range, on a line below the language table's text
    OutOfRangeValue, // %1: the field, %2: its text
};

QString CalibText(TCalibText id, int langCode);
