// The key of a network location is the URI as GIO gives it back with GVfs (g_file_get_uri), which
// is how Nautilus, Thunar and pcmanfm write every bookmark when they save the file: a location
// spelled either way is one entry. Each case is what GVfs 1.50.3 (Debian 12) answered here, which
// tests/peers asks GVfs itself again where it is installed.
#include <gtest/gtest.h>

#include <string>

#include "stores/FileURIs.h"
#include "tests/stores/NetworkSpellings.h"

namespace {

TEST(NetworkKeys, AreSpelledAsGVfsSpellsThem) {
  for (const kvtstoretest::Spelling& spelling : kvtstoretest::kGVfsSpellings) {
    EXPECT_EQ(kvtplatform::FileKeyOf(spelling.written), spelling.gvfs) << spelling.written;
    // What GVfs writes is a key already, so that its next save changes nothing.
    EXPECT_EQ(kvtplatform::FileKeyOf(spelling.gvfs), spelling.gvfs) << spelling.gvfs;
  }
}

}  // namespace
