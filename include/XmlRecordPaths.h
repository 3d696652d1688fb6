// Device paths of the module's XML configuration record and of the import
// file the module takes it from at boot (pass them through DevicePath()).
#pragma once

constexpr const char* kXmlRecordPath = "/ltrx_user/pwxcr/pwse1000.xcr";
constexpr const char* kXmlImportPath = "/ltrx_user/pwxcr/pwse1000_import.xcr";
