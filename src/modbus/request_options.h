#pragma once

// What an operator turned on for request processing in the settings; both off unless
// the settings say otherwise.

struct RequestOptions {
    // Function 43 answers Read Device Identification (SYSTEM/DeviceIdentification=1).
    bool deviceIdentification = false;
    // Writes (function codes 5, 6, 15 and 16) are refused and change nothing
    // (ACCESS/ReadOnly=1).
    bool readOnly = false;
};
