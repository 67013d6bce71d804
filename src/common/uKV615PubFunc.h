// The shared module: records, settings, language table and standard parameters in one include.
#pragma once

#include "uKV615Types.h"
#include "uLangIniObj.h"
#include "uPubShareInfo.h"
#include "uStdParaObj.h"
