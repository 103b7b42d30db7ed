#pragma once

// Clears the whole register image and fills the identification registers. The caller
// either runs before the server's threads start or holds DataLock.
void InitSystemInfo();

// Refreshes the status registers (date and time, loads, local address, temperature,
// board monitor values). Takes DataLock itself; callers may already hold it.
void UpdateSystemStatus();
