// A sample built from a logger's raw tenths the way the download decoder builds it: values are
// the tenths times 0.1, °F and the dew point computed from them. Fixtures shown in pictures and
// in the manual use it, so their curves are physically consistent.
#pragma once

#include "uComPortBasic.h"
#include "uKV615Types.h"

inline TAnalyValueRec DecodedSample(double time, int tempTenths, int humidityTenths = 0, int pressureTenths = 0)
{
    TAnalyValueRec v;
    v.Time = time;
    v.TempC = tempTenths * 0.1;
    v.TempF = RoundViaOneDecimal(v.TempC * 9 / 5 + 32);
    v.Humidity = humidityTenths * 0.1;
    v.Pressure = pressureTenths * 0.1;
    v.DewPoint = DewPointOf(v.TempC, v.Humidity);
    return v;
}
