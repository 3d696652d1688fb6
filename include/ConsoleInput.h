// Operator input on the configuration console: item numbers, lines of text,
// IPv4 and IPv6 addresses with confirmation, single-key choices, and the two
// web passwords as an in-memory key list. Everything goes through the
// calling thread's Console (Console.h).
#pragma once
#include "ConfigFile.h"

constexpr int kNoNumberEntered = 32766;

struct IPaddress {
  int oldIP4[4]; // most significant octet first
  int newIP4[4];
  unsigned char oldIP6[16]; // network byte order
  unsigned char newIP6[16];
  unsigned char netIP6; // prefix length; 255 for none
};

struct StringBuffer {
  int length;
  char line[100];
};

int GetInteger();
int ValidateInteger(const char* text);
int GetString(StringBuffer* buffer, int forceLower);
int ValidateString(StringBuffer* buffer, int forceLower);
int GetEnableOrDisable(const char* present);
int GetSNTPOrManual(const char* present);
int AreYouSure();
void FlushInput();
void WaitForAnyKey();
int GetIPv4address(IPaddress* ip);
int GetIPv6address(IPaddress* ip);
int ExtractIPv4addressFromString(const char* text, int octets[4]);
int ExtractIPv6addressFromString(const char* text, unsigned char address[16], unsigned char* prefix);
int CompareIPs(const IPaddress* ip);
void HandleEnableOrDisable(ConfigParamList* list, int choice, int row);
void GetPasswords(ConfigParamList* list);
void SavePasswords(ConfigParamList* list);
