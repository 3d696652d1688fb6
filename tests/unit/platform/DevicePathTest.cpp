/*
 * Runs DevicePath under four settings of GN5_ROOT: an unset or empty root returns the path as
 * given, and a root ending in a slash does not double it.
 */
#include "DevicePath.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(DevicePath, PrefixesTheRootFromTheEnvironment) {
  struct Case { const char* root; const char* path; const char* expected; };
  const Case cases[] = {
      {nullptr, "/home/admin/data/misc.dat", "/home/admin/data/misc.dat"},
      {"", "/etc", "/etc"},
      {"/tmp/root", "/ltrx_user/pwxcr/pwse1000.xcr", "/tmp/root/ltrx_user/pwxcr/pwse1000.xcr"},
      {"/tmp/root/", "/var/log", "/tmp/root/var/log"},
  };
  for (const Case& c : cases) {
    if (c.root) setenv("GN5_ROOT", c.root, 1); else unsetenv("GN5_ROOT");
    EXPECT_EQ(DevicePath(c.path), c.expected) << (c.root ? c.root : "(unset)");
  }
  // Otherwise the last root would stay set for later tests in this process.
  unsetenv("GN5_ROOT");
}
