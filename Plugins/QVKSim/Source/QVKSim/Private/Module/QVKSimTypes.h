#pragma once
// The module's reflected interface: every reflected record, enumeration and class, registered
// with the type registry under one package.

inline constexpr const char* QVKSimPackage = "/Script/QVKSim";

// Registers the module's thirteen records, six enumerations and five classes under
// QVKSimPackage. Calling it again registers nothing twice.
void RegisterQVKSimTypes();
