#pragma once

// Where the Linux instance lock lives.

#include <string>

// The lock's folder for root and for the service's own user: root makes it when it is
// missing; systemd makes it, owned by that user, for the installed unit
// (RuntimeDirectory=teskmod). Other users keep their lock in their own runtime folder,
// /run/user/<uid>.
constexpr const char kInstanceLockFolder[] = "/run/teskmod";

// The lock file's name: "TESKModServerInstance.<network namespace>.lock", so that servers
// of different network namespaces (containers, the tests' private networks), which serve
// different networks, do not meet.
std::string InstanceLockFileName();
