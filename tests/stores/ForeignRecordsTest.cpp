// Other programs' records in a desktop bookmark file, read from the file's own text: a change here
// alters only the entries it is about, so every other program's element stays byte for byte as it
// was (GLib hands an application's command out with %u and %f filled in, so a record copied
// through it is not the record read). And the MIME type of a new entry is the one GTK records.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "stores/Stores.h"
#include "tests/stores/StoreTestSupport.h"

namespace {

using kvtplatform::StoredEntry;
using kvtstoretest::Entries;
using kvtstoretest::Folder;
using kvtstoretest::ReadAll;
using kvtstoretest::Urls;
using kvtstoretest::WriteAll;

struct Foreign {
  const char* what;
  const char* uri;      // as GLib gives it
  const char* element;  // as the file holds it, in the layout GLib writes
  // False: a plain GLib load and save does not write it back: GLib leaves out an entry without an
  // application, and writes a MIME type or icon unescaped, which no one could read.
  bool glibWrites;
};

// What other programs wrote, each element as GLib lays it out, so that only a change to the record
// itself can make its text differ.
const Foreign kForeign[] = {
    {"command with %u, file with a space", "file:///tmp/x%20y.txt",
     "  <bookmark href=\"file:///tmp/x%20y.txt\" added=\"2024-01-02T10:00:00Z\""
     " modified=\"2024-01-02T10:00:00Z\" visited=\"2024-01-02T10:00:00Z\">\n"
     "    <title>x y.txt</title>\n"
     "    <info>\n"
     "      <metadata owner=\"http://freedesktop.org\">\n"
     "        <mime:mime-type type=\"text/plain\"/>\n"
     "        <bookmark:applications>\n"
     "          <bookmark:application name=\"gedit\" exec=\"&apos;gedit %u&apos;\""
     " modified=\"2024-01-02T10:00:00Z\" count=\"1\"/>\n"
     "        </bookmark:applications>\n"
     "      </metadata>\n"
     "    </info>\n"
     "  </bookmark>\n",
     true},
    {"file named with an emoji", "file:///tmp/%F0%9F%98%80.txt",
     "  <bookmark href=\"file:///tmp/%F0%9F%98%80.txt\" added=\"2024-01-02T10:00:00Z\""
     " modified=\"2024-01-02T10:00:00Z\" visited=\"2024-01-02T10:00:00Z\">\n"
     "    <title>\xF0\x9F\x98\x80.txt</title>\n"
     "    <info>\n"
     "      <metadata owner=\"http://freedesktop.org\">\n"
     "        <mime:mime-type type=\"text/plain\"/>\n"
     "        <bookmark:applications>\n"
     "          <bookmark:application name=\"gedit\" exec=\"&apos;gedit %u&apos;\""
     " modified=\"2024-01-02T10:00:00Z\" count=\"3\"/>\n"
     "        </bookmark:applications>\n"
     "      </metadata>\n"
     "    </info>\n"
     "  </bookmark>\n",
     true},
    {"%f and %% inside a shell-quoted command", "file:///srv/data/report%25.csv",
     "  <bookmark href=\"file:///srv/data/report%25.csv\" added=\"2023-05-06T07:08:09.123456Z\""
     " modified=\"2023-05-06T07:08:09.654321Z\" visited=\"2023-05-06T07:08:09+02\">\n"
     "    <title>report%.csv</title>\n"
     "    <info>\n"
     "      <metadata owner=\"http://freedesktop.org\">\n"
     "        <mime:mime-type type=\"text/csv\"/>\n"
     "        <bookmark:applications>\n"
     "          <bookmark:application name=\"calc\""
     " exec=\"&apos;sh -c &quot;printf %%s %f&quot; \\ %U&apos;\""
     " modified=\"2023-05-06T07:08:09Z\" count=\"12\"/>\n"
     "        </bookmark:applications>\n"
     "      </metadata>\n"
     "    </info>\n"
     "  </bookmark>\n",
     true},
    {"several applications, groups, private, icon, non-ASCII",
     "file:///home/user/%C3%9Cberstunden%20%E2%80%93%20%E6%97%A5%E6%9C%AC.odt",
     "  <bookmark href=\"file:///home/user/%C3%9Cberstunden%20%E2%80%93%20%E6%97%A5%E6%9C%AC.odt\""
     " added=\"2022-02-02T02:02:02Z\" modified=\"2022-03-03T03:03:03Z\""
     " visited=\"2022-04-04T04:04:04Z\">\n"
     "    <title>\xC3\x9C"
     "berstunden \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC</title>\n"
     "    <desc>Zeiten &amp; &lt;Pausen&gt;</desc>\n"
     "    <info>\n"
     "      <metadata owner=\"http://freedesktop.org\">\n"
     "        <mime:mime-type type=\"application/vnd.oasis.opendocument.text\"/>\n"
     "        <bookmark:groups>\n"
     "          <bookmark:group>B\xC3\xBCro</bookmark:group>\n"
     "          <bookmark:group>Office &amp; more</bookmark:group>\n"
     "        </bookmark:groups>\n"
     "        <bookmark:applications>\n"
     "          <bookmark:application name=\"LibreOffice Writer\""
     " exec=\"&apos;soffice --writer %U&apos;\" modified=\"2022-03-03T03:03:03Z\" count=\"7\"/>\n"
     "          <bookmark:application name=\"B\xC3\xBCro-Viewer\""
     " exec=\"&apos;/opt/b\xC3\xBCro/view &quot;%f&quot;&apos;\""
     " modified=\"2022-02-02T02:02:02Z\" count=\"1\"/>\n"
     "        </bookmark:applications>\n"
     "       <bookmark:icon href=\"file:///usr/share/icons/doc.png\" type=\"image/png\"/>\n"
     "        <bookmark:private/>\n"
     "      </metadata>\n"
     "    </info>\n"
     "  </bookmark>\n",
     true},
    {"command not shell-quoted, XML escapes in it", "file:///tmp/a&b.txt",
     "  <bookmark href=\"file:///tmp/a&amp;b.txt\" added=\"2024-01-02T10:00:00Z\""
     " modified=\"2024-01-02T10:00:00Z\" visited=\"2024-01-02T10:00:00Z\">\n"
     "    <info>\n"
     "      <metadata owner=\"http://freedesktop.org\">\n"
     "        <bookmark:applications>\n"
     "          <bookmark:application name=\"kate\""
     " exec=\"kate --tempfile %u &amp;&amp; echo &lt;%%&gt; %i %c %k\""
     " modified=\"2024-01-02T10:00:00Z\" count=\"2\"/>\n"
     "        </bookmark:applications>\n"
     "      </metadata>\n"
     "    </info>\n"
     "  </bookmark>\n",
     true},
    {"server with a query", "sftp://user@host.example/srv?a=1&b=%2F",
     "  <bookmark href=\"sftp://user@host.example/srv?a=1&amp;b=%2F\""
     " added=\"2024-01-02T10:00:00Z\" modified=\"2024-01-02T10:00:00Z\""
     " visited=\"2024-01-02T10:00:00Z\">\n"
     "    <title>host.example</title>\n"
     "    <info>\n"
     "      <metadata owner=\"http://freedesktop.org\">\n"
     "        <bookmark:applications>\n"
     "          <bookmark:application name=\"nautilus\" exec=\"&apos;nautilus %u&apos;\""
     " modified=\"2024-01-02T10:00:00Z\" count=\"1\"/>\n"
     "        </bookmark:applications>\n"
     "      </metadata>\n"
     "    </info>\n"
     "  </bookmark>\n",
     true},
    {"MIME type and icon holding what XML escapes", "file:///tmp/odd",
     "  <bookmark href=\"file:///tmp/odd\" added=\"2024-01-02T10:00:00Z\""
     " modified=\"2024-01-02T10:00:00Z\" visited=\"2024-01-02T10:00:00Z\">\n"
     "    <info>\n"
     "      <metadata owner=\"http://freedesktop.org\">\n"
     "        <mime:mime-type type=\"text/x-a&amp;b&quot;c\"/>\n"
     "        <bookmark:applications>\n"
     "          <bookmark:application name=\"odd\" exec=\"&apos;odd %u&apos;\""
     " modified=\"2024-01-02T10:00:00Z\" count=\"1\"/>\n"
     "        </bookmark:applications>\n"
     "       <bookmark:icon href=\"file:///icons/a&amp;b&lt;c.png\" type=\"image/png\"/>\n"
     "      </metadata>\n"
     "    </info>\n"
     "  </bookmark>\n",
     false},
    {"no application record", "file:///home/user/by-hand.txt",
     "  <bookmark href=\"file:///home/user/by-hand.txt\" added=\"2021-01-01T00:00:00Z\""
     " modified=\"2021-01-01T00:00:00Z\" visited=\"2021-01-01T00:00:00Z\">\n"
     "    <title>By hand</title>\n"
     "    <info>\n"
     "      <metadata owner=\"http://freedesktop.org\">\n"
     "        <mime:mime-type type=\"text/plain\"/>\n"
     "        <bookmark:groups>\n"
     "          <bookmark:group>notes</bookmark:group>\n"
     "        </bookmark:groups>\n"
     "        <bookmark:private/>\n"
     "      </metadata>\n"
     "    </info>\n"
     "  </bookmark>\n",
     false},
    {"no application record, nothing but its href", "file:///home/user/bare",
     "  <bookmark href=\"file:///home/user/bare\" added=\"2021-01-01T00:00:00Z\""
     " modified=\"2021-01-01T00:00:00Z\" visited=\"2021-01-01T00:00:00Z\">\n"
     "  </bookmark>\n",
     false},
};

const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xbel version=\"1.0\"\n"
    "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
    "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
    ">\n";

std::string ForeignFile() {
  std::string text = kHead;
  for (const Foreign& record : kForeign) text += record.element;
  return text + "</xbel>";
}

// Each <bookmark> element of a file's text, by the text of its href.
std::map<std::string, std::string> Elements(const std::string& text) {
  std::map<std::string, std::string> elements;
  const std::string start = "  <bookmark href=\"";
  const std::string end = "  </bookmark>\n";
  for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at)) {
    size_t href = at + start.size();
    size_t close = text.find(end, at);
    if (close == std::string::npos) break;
    close += end.size();
    elements[text.substr(href, text.find('"', href) - href)] = text.substr(at, close - at);
    at = close;
  }
  return elements;
}

std::string Href(const Foreign& record) {
  std::string element = record.element;
  size_t href = element.find('"') + 1;
  return element.substr(href, element.find('"', href) - href);
}

// The foreign elements must be GLib's own layout, or the test would say nothing: a plain GLib load
// and save keeps every one it writes.
TEST(ForeignRecords, TheTableIsWhatGLibItselfWritesBack) {
  const std::string text = ForeignFile();
  GBookmarkFile* file = g_bookmark_file_new();
  GError* error = nullptr;
  ASSERT_TRUE(g_bookmark_file_load_from_data(file, text.data(), text.size(), &error))
      << error->message;
  for (const Foreign& record : kForeign) {
    if (record.glibWrites) continue;
    // What GLib would leave out, with a warning, or write unreadably; this store does not.
    g_bookmark_file_remove_item(file, record.uri, nullptr);
  }
  gsize length = 0;
  char* data = g_bookmark_file_to_data(file, &length, nullptr);
  std::map<std::string, std::string> saved = Elements(std::string(data, length));
  g_free(data);
  g_bookmark_file_free(file);
  for (const Foreign& record : kForeign) {
    if (record.glibWrites) {
      EXPECT_EQ(saved[Href(record)], record.element) << record.what;
    }
  }
}

using Edit = std::function<void(std::vector<StoredEntry>*)>;

StoredEntry Ours(int n) {
  StoredEntry entry;
  entry.url = "file:///tmp/ours-" + std::to_string(n) + ".txt";
  return entry;
}

long At(const std::vector<StoredEntry>& entries, int n) {
  auto found = std::find_if(entries.begin(), entries.end(),
                            [&](const StoredEntry& e) { return e.url == Ours(n).url; });
  return found == entries.end() ? -1 : found - entries.begin();
}

// Ten changes to this program's own entries, in between and around the others: insertions at the
// front, the end and the middle, moves, a rename, a use again, removals.
const std::pair<const char*, Edit> kChanges[] = {
    {"insert first", [](auto* e) { e->insert(e->begin(), Ours(1)); }},
    {"insert last", [](auto* e) { e->push_back(Ours(2)); }},
    {"insert in the middle", [](auto* e) { e->insert(e->begin() + 3, Ours(3)); }},
    {"move to the end",
     [](auto* e) {
       StoredEntry moved = (*e)[static_cast<size_t>(At(*e, 1))];
       e->erase(e->begin() + At(*e, 1));
       e->push_back(moved);
     }},
    {"rename", [](auto* e) { (*e)[static_cast<size_t>(At(*e, 2))].name = "Renamed"; }},
    {"remove", [](auto* e) { e->erase(e->begin() + At(*e, 3)); }},
    {"insert first again", [](auto* e) { e->insert(e->begin(), Ours(4)); }},
    {"use again, moving it first",
     [](auto* e) {
       StoredEntry used = (*e)[static_cast<size_t>(At(*e, 1))];
       used.used = true;
       e->erase(e->begin() + At(*e, 1));
       e->insert(e->begin(), used);
     }},
    {"move into the middle",
     [](auto* e) {
       StoredEntry moved = (*e)[static_cast<size_t>(At(*e, 4))];
       e->erase(e->begin() + At(*e, 4));
       e->insert(e->begin() + 5, moved);
     }},
    {"remove the renamed", [](auto* e) { e->erase(e->begin() + At(*e, 2)); }},
};

TEST(ForeignRecords, StayByteForByteThroughTenChangesOfOurs) {
  Folder dir;
  const std::string path = dir.At("recently-used.xbel");
  WriteAll(path, ForeignFile());
  auto store = kvtplatform::MakeXbelStore(path, "test-xbel", "application/octet-stream");
  for (const auto& change : kChanges) {
    SCOPED_TRACE(change.first);
    std::vector<std::string> left;
    ASSERT_EQ(store->Apply([&](std::vector<StoredEntry>* entries) {
      change.second(entries);
      for (StoredEntry& entry : *entries)
        if (entry.name == "Renamed") entry.hasName = true;
      left = Urls(*entries);
      return OSStatus{noErr};
    }),
              noErr);
    // The order the change left is the file's, for this store and for a reader of the file alone.
    EXPECT_EQ(Urls(Entries(*store)), left);
    EXPECT_EQ(Urls(Entries(*kvtplatform::MakeXbelStore(path, "test-xbel-2", "text/plain"))), left);
    std::map<std::string, std::string> now = Elements(ReadAll(path));
    for (const Foreign& record : kForeign)
      EXPECT_EQ(now[Href(record)], record.element) << record.what;
  }
  // Ours as the changes left them: 1 used again and first, 4 in the middle, 2 and 3 gone.
  std::vector<std::string> urls = Urls(Entries(*store));
  ASSERT_EQ(urls.size(), std::size(kForeign) + 2);
  EXPECT_EQ(urls[0], Ours(1).url);
  EXPECT_EQ(urls[5], Ours(4).url);
  std::vector<std::string> foreign;
  for (const std::string& url : urls)
    if (url.find("/ours-") == std::string::npos) foreign.push_back(url);
  std::vector<std::string> table;
  for (const Foreign& record : kForeign) table.push_back(record.uri);
  EXPECT_EQ(foreign, table);
}

// ---- The MIME type of a new entry: what GIO says of the file, as GTK records it, by its name and
// when that leaves it uncertain by its first bytes.

struct MimeCase {
  const char* name;
  std::function<void(const std::string& path)> make;
  const char* mime;
};

void Write(const std::string& path, const std::string& bytes) {
  WriteAll(path, bytes);
}

TEST(ForeignRecords, ANewEntryHasTheMimeTypeGtkRecords) {
  static const char kPng[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\10\2\0\0\0";
  const std::string png(kPng, sizeof kPng - 1);
  const MimeCase cases[] = {
      {"text without extension", [](auto& p) { Write(p, "Dear Sir,\nhello.\n"); }, "text/plain"},
      {"empty file", [](auto& p) { Write(p, ""); }, "text/plain"},
      {"picture without extension", [&](auto& p) { Write(p, png); }, "image/png"},
      {"binary without extension", [](auto& p) { Write(p, std::string("\0\1\2\3\xff\xfe", 6)); },
       "application/octet-stream"},
      {"text with a misleading name.png", [](auto& p) { Write(p, "plain words\n"); }, "image/png"},
      {"folder", [](auto& p) { mkdir(p.c_str(), 0700); }, "inode/directory"},
      {"dangling link", [](auto& p) { ASSERT_EQ(symlink("/nonexistent/target", p.c_str()), 0); },
       "inode/symlink"},
      {"fifo", [](auto& p) { mkfifo(p.c_str(), 0600); }, "inode/fifo"},
      // Not there: its name is all there is to go by.
      {"missing.txt", [](auto&) {}, "text/plain"},
      {"missing without extension", [](auto&) {}, "application/octet-stream"},
  };
  Folder dir;
  const std::string path = dir.At("recently-used.xbel");
  auto store = kvtplatform::MakeXbelStore(path, "test-xbel", "application/octet-stream");
  for (const MimeCase& c : cases) {
    const std::string file = dir.At(c.name);
    c.make(file);
    char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    const std::string url = uri;
    g_free(uri);
    ASSERT_EQ(store->Apply(kvtstoretest::Append(url)), noErr);
    GBookmarkFile* read = g_bookmark_file_new();
    ASSERT_TRUE(g_bookmark_file_load_from_file(read, path.c_str(), nullptr));
    char* mime = g_bookmark_file_get_mime_type(read, url.c_str(), nullptr);
    EXPECT_STREQ(mime, c.mime) << c.name;
    g_free(mime);
    g_bookmark_file_free(read);
  }
}

}  // namespace
