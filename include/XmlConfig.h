// The module's XML configuration record: read with libxml2, items found by
// XPath into the rows of a ConfigParamList (rows numbered from 1), changed
// items written to a working copy, the previous working copy kept as a
// numbered backup, and the result copied to the module's import file.
#pragma once
#include "ConfigFile.h"
#include "XmlRecordPaths.h"

// Device paths of the record (pass them through DevicePath()).
constexpr const char* kXmlBackupFolder = "/home/admin/conf/backup";
constexpr const char* kXmlConsoleWritePath = "/home/admin/conf/pwse1000.new";
constexpr const char* kXmlConsoleBackupPath = "/home/admin/conf/backup/pwse1000.xcr";

// Items of the record that the console screens and the factory defaults use.
constexpr const char* kXPathIpv4Address =
    "/configrecord/configgroup[@name='interface'][@instance='eth0']/configitem[@name='ip address']/value";
constexpr const char* kXPathIpv4Gateway =
    "/configrecord/configgroup[@name='interface'][@instance='eth0']/configitem[@name='default gateway']/value";
constexpr const char* kXPathDhcp =
    "/configrecord/configgroup[@name='interface'][@instance='eth0']/configitem[@name='dhcp']/value";
constexpr const char* kXPathPrimaryDns =
    "/configrecord/configgroup[@name='interface'][@instance='eth0']/configitem[@name='primary dns']/value";
constexpr const char* kXPathSecondaryDns =
    "/configrecord/configgroup[@name='interface'][@instance='eth0']/configitem[@name='secondary dns']/value";
constexpr const char* kXPathMtu =
    "/configrecord/configgroup[@name='interface'][@instance='eth0']/configitem[@name='mtu']/value";
constexpr const char* kXPathIpv4State =
    "/configrecord/configgroup[@name='interface'][@instance='eth0']/configitem[@name='ipv4 state']/value";
constexpr const char* kXPathIpv6State =
    "/configrecord/configgroup[@name='interface'][@instance='eth0']/configitem[@name='ipv6 state']/value";
constexpr const char* kXPathIpv6Dhcp =
    "/configrecord/configgroup[@name='interface'][@instance='eth0']/configitem[@name='ipv6 dhcp']/value";
constexpr const char* kXPathIpv6Address =
    "/configrecord/configgroup[@name='interface'][@instance='eth0']/configitem[@name='ipv6 address']/value";
constexpr const char* kXPathIpv6Gateway =
    "/configrecord/configgroup[@name='interface'][@instance='eth0']/configitem[@name='ipv6 default gateway']/value";
constexpr const char* kXPathIpv6Domain =
    "/configrecord/configgroup[@name='interface'][@instance='eth0']/configitem[@name='ipv6 domain']/value";
constexpr const char* kXPathIpv6PrimaryDns =
    "/configrecord/configgroup[@name='interface'][@instance='eth0']/configitem[@name='ipv6 primary dns']/value";
constexpr const char* kXPathIpv6SecondaryDns =
    "/configrecord/configgroup[@name='interface'][@instance='eth0']/configitem[@name='ipv6 secondary dns']/value";
constexpr const char* kXPathLongName = "/configrecord/configgroup[@name='device']/configitem[@name='long name']/value";
constexpr const char* kXPathShortName = "/configrecord/configgroup[@name='device']/configitem[@name='short name']/value";
constexpr const char* kXPathClockSync =
    "/configrecord/configgroup[@name='clock']/configitem[@name='synchronization method']/value";
// The ntp item holds several values; the server is the one named so.
constexpr const char* kXPathNtpServer =
    "/configrecord/configgroup[@name='clock']/configitem[@name='ntp']/value[@name='server']";
constexpr const char* kXPathTimeZone =
    "/configrecord/configgroup[@name='clock time and zone']/configitem[@name='time zone']/value[@name='zone']";
constexpr const char* kXPathTimeOffset =
    "/configrecord/configgroup[@name='clock time and zone']/configitem[@name='time zone']/value[@name='offset']";
constexpr const char* kXPathFtpState = "/configrecord/configgroup[@name='ftp server']/configitem[@name='state']/value";
constexpr const char* kXPathHttpState = "/configrecord/configgroup[@name='http server']/configitem[@name='state']/value";

ConfigParamList* InitXmlFile(ConfigParamList* list, const char* readName, const char* writeName, const char* backupName);
int ReadXmlFile(ConfigParamList* list);
// 0, or -1 (reported) when the expression does not fit a row.
int InitXmlValue(ConfigParamList* list, int row, const char* xpath);
int GetXmlValue(ConfigParamList* list, int row);
int UpdateXmlValue(ConfigParamList* list, int row);
int BackupXmlFile(ConfigParamList* list);
int WriteXmlFile(ConfigParamList* list);
int CloseXmlFile(ConfigParamList* list);
int CopyFile(const char* destination, const char* source);
const char* NewOrOldValue(const ConfigParamList* list, int row);
const char* NewValue(const ConfigParamList* list, int row);
const char* OldValue(const ConfigParamList* list, int row);
int SeparateIPandMask(ConfigParamList* list, int addressRow, int maskRow);
// 1 when joined; -1 (printed) when the mask is not a contiguous dotted mask:
// the address row then carries no new value.
int CombineIPandMask(ConfigParamList* list, int addressRow, int maskRow);
// Prefix length of a dotted net mask, or -1 when the text is not a mask
// whose ones run contiguously from the left.
int NetMaskPrefix(const char* mask);
// 0 when the factory settings went to the import file, else -1.
int RestoreXMLFileDefaults();
