// Console screens over the module's XML record: each reads the record, lets
// the operator change its items and, on save, writes them back through the
// import file. The results are not used.
#pragma once

void IPv4menu();
void IPv6menu();
void NTPmenu();
void FTPmenu();
void LantronixWebmenu();
