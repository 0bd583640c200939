// KDE's places file, user-places.xbel: XBEL as KDE's bookmarks library writes it, with KDE's own
// metadata (an `ID`, `isSystemItem`, `IsHidden`, `OnlyInApp`, a device's `UDI`) beside the
// freedesktop icon. GLib's bookmark parser refuses the file for its top-level `<info>`, so it is
// read here by a small XML reader of its own that keeps the position of every element: a change
// splices only the elements it is about, and every other byte of the file stays as it was.
#include "stores/posix/PlacesStore.h"

#include <gio/gio.h>
#include <glib.h>
#include <libintl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "stores/FileURIs.h"
#include "stores/StoreFiles.h"
#include "stores/Stores.h"
#include "stores/posix/GLibHolders.h"
#include "stores/posix/KeptFile.h"
#include "stores/posix/StoreTexts.h"

namespace kvtplatform {
namespace {

const char kItemHidden[] = "com.apple.LSSharedFileList.ItemIsHidden";
const char kKdeOwner[] = "http://www.kde.org";

// ---- Reading: elements with where they are

struct Attribute {
  std::string name;
  size_t valueStart = 0;  // the value's bytes, between its quotes
  size_t valueEnd = 0;
};

struct Element {
  std::string name;
  size_t start = 0;       // its '<'
  size_t openEnd = 0;     // past its start tag
  size_t closeStart = 0;  // its end tag's '<' (openEnd for an empty element)
  size_t end = 0;         // past its end tag
  bool empty = false;     // written `<name/>`
  std::vector<Attribute> attributes;
  std::vector<Element> children;
};

// The deepest nesting read: far past any places file, low enough that a hostile one cannot take
// the stack.
constexpr int kDeepest = 64;

class Reader {
 public:
  explicit Reader(const std::string& text) : s_(text) {}

  // The document's root element; false with why when the text is not well-formed XML.
  bool Document(Element* root, std::string* why) {
    if (!Misc(true) || !ElementAt(root, 0)) return Fail(why);
    if (!Misc(false) || at_ != s_.size()) {
      error_ = "text after the root element";
      return Fail(why);
    }
    return true;
  }

 private:
  bool Fail(std::string* why) {
    *why = "not well-formed XML (" + error_ + " at byte " + std::to_string(at_) + ")";
    return false;
  }
  bool Starts(const char* text) const { return s_.compare(at_, std::strlen(text), text) == 0; }
  void Space() {
    while (at_ < s_.size() && std::strchr(" \t\r\n", s_[at_]) != nullptr && s_[at_] != '\0') ++at_;
  }
  bool SkipPast(const char* end) {
    size_t found = s_.find(end, at_);
    if (found == std::string::npos) {
      error_ = std::string("no ") + end;
      return false;
    }
    at_ = found + std::strlen(end);
    return true;
  }
  // Comments, processing instructions, white space, and before the root its declaration and
  // document type.
  bool Misc(bool prolog) {
    for (;;) {
      Space();
      if (Starts("<!--")) {
        if (!SkipPast("-->")) return false;
      } else if (Starts("<?")) {
        if (!SkipPast("?>")) return false;
      } else if (prolog && Starts("<!DOCTYPE")) {
        size_t close = s_.find_first_of("[>", at_);
        if (close == std::string::npos) break;
        at_ = close;
        if (s_[at_] == '[' && !SkipPast("]")) return false;
        if (!SkipPast(">")) return false;
      } else {
        return true;
      }
    }
    error_ = "an unfinished document type";
    return false;
  }
  std::string Name() {
    size_t begin = at_;
    while (at_ < s_.size() && std::strchr(" \t\r\n/>=<\"'", s_[at_]) == nullptr) ++at_;
    return s_.substr(begin, at_ - begin);
  }
  bool ElementAt(Element* element, int depth) {
    if (depth > kDeepest) {
      error_ = "elements nested too deep";
      return false;
    }
    if (at_ >= s_.size() || s_[at_] != '<') {
      error_ = "no element";
      return false;
    }
    element->start = at_++;
    element->name = Name();
    if (element->name.empty()) {
      error_ = "an element without a name";
      return false;
    }
    for (;;) {
      Space();
      if (Starts("/>")) {
        at_ += 2;
        element->empty = true;
        element->openEnd = element->closeStart = element->end = at_;
        return true;
      }
      if (Starts(">")) break;
      Attribute attribute;
      attribute.name = Name();
      Space();
      if (attribute.name.empty() || !Starts("=")) {
        error_ = "an attribute without a value";
        return false;
      }
      ++at_;
      Space();
      if (at_ >= s_.size() || (s_[at_] != '"' && s_[at_] != '\'')) {
        error_ = "an attribute value without quotes";
        return false;
      }
      const char quote = s_[at_++];
      attribute.valueStart = at_;
      size_t close = s_.find(quote, at_);
      if (close == std::string::npos || s_.find('<', at_) < close) {
        error_ = "an unfinished attribute value";
        return false;
      }
      attribute.valueEnd = close;
      at_ = close + 1;
      element->attributes.push_back(std::move(attribute));
    }
    element->openEnd = ++at_;
    for (;;) {
      size_t next = s_.find('<', at_);
      if (next == std::string::npos) {
        error_ = "no end tag of <" + element->name + ">";
        return false;
      }
      at_ = next;
      if (Starts("<!--")) {
        if (!SkipPast("-->")) return false;
      } else if (Starts("<![CDATA[")) {
        if (!SkipPast("]]>")) return false;
      } else if (Starts("<?")) {
        if (!SkipPast("?>")) return false;
      } else if (Starts("</")) {
        element->closeStart = at_;
        at_ += 2;
        if (Name() != element->name) {
          error_ = "an end tag that is not of <" + element->name + ">";
          return false;
        }
        Space();
        if (!Starts(">")) {
          error_ = "an unfinished end tag";
          return false;
        }
        element->end = ++at_;
        return true;
      } else {
        element->children.emplace_back();
        if (!ElementAt(&element->children.back(), depth + 1)) return false;
      }
    }
  }

  const std::string& s_;
  size_t at_ = 0;
  std::string error_;
};

// Text as XML spells it, its references read; false for a reference XML does not know.
bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      *out += text[i];
      continue;
    }
    size_t semi = text.find(';', i);
    if (semi == std::string::npos) return false;
    const std::string name = text.substr(i + 1, semi - i - 1);
    static const std::pair<const char*, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool known = false;
    for (const auto& named : kNamed)
      if (name == named.first) {
        *out += named.second;
        known = true;
      }
    if (!known) {
      if (name.size() < 2 || name[0] != '#') return false;
      const bool hex = name[1] == 'x';
      const std::string digits = name.substr(hex ? 2 : 1);
      if (digits.empty() || digits.size() > 8 ||
          digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
              std::string::npos)
        return false;
      const unsigned long code = std::stoul(digits, nullptr, hex ? 16 : 10);
      if (code == 0 || code > 0x10FFFF) return false;
      char utf8[8];
      const int length = g_unichar_to_utf8(static_cast<gunichar>(code), utf8);
      out->append(utf8, static_cast<size_t>(length));
    }
    i = semi;
  }
  return true;
}

std::string Escape(const std::string& text) {
  GText escaped(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
  return escaped.get();
}

const Element* Child(const Element& parent, const std::string& name) {
  for (const Element& child : parent.children)
    if (child.name == name) return &child;
  return nullptr;
}

const Attribute* AttributeOf(const Element& element, const std::string& name) {
  for (const Attribute& attribute : element.attributes)
    if (attribute.name == name) return &attribute;
  return nullptr;
}

// KDE's metadata of a bookmark, when it has any.
const Element* KdeMetadata(const Element& bookmark, const std::string& bytes) {
  const Element* info = Child(bookmark, "info");
  if (info == nullptr) return nullptr;
  for (const Element& metadata : info->children) {
    const Attribute* owner = AttributeOf(metadata, "owner");
    if (metadata.name == "metadata" && owner != nullptr &&
        bytes.compare(owner->valueStart, owner->valueEnd - owner->valueStart, kKdeOwner) == 0)
      return &metadata;
  }
  return nullptr;
}

// What a place is, as KDE's places model reads it.
struct Place {
  bool listed = false;  // a place the model shows everywhere: not a separator or device entry,
                        // not one meant for one program alone
  StoredEntry entry;
  std::string id;  // KDE's ID
  bool system = false;
};

// A top-level element of the root, and the text before it (white space, comments), which stays
// with it.
struct Piece {
  size_t leadStart = 0;
  const Element* element = nullptr;
  Place place;
  std::string copyOf;  // the key of a listed place this one names again
};

struct Document {
  std::string bytes;  // empty for a missing or blank file
  Element root;
  std::vector<Piece> pieces;
  std::vector<StoredEntry> entries;  // the listed places in KDE's order
  std::set<std::string> ids;         // every KDE ID the file holds
};

// The group of KDE's places model a URL's place falls in; the model shows the groups in this
// order, each group's places in the order of the file.
int GroupOf(const std::string& url) {
  const std::string scheme = url.substr(0, url.find(':'));
  if (scheme == "timeline" || scheme == "recentlyused") return 2;
  if (scheme.find("search") != std::string::npos) return 3;
  if (scheme == "bluetooth" || scheme == "obexftp" || scheme == "kdeconnect") return 4;
  if (scheme == "tags") return 7;
  // The protocols KIO counts as local; every other one is the remote group's.
  static const char* const kLocal[] = {"file",   "trash",   "desktop", "applications", "settings",
                                       "man",    "info",    "help",    "fonts",        "thumbnail",
                                       "tar",    "zip",     "ar",      "mtp",          "afc",
                                       "camera", "programs"};
  for (const char* local : kLocal)
    if (scheme == local) return 0;
  return 1;
}

// The title KDE shows for a system place: its translation in KIO's catalogue, with the context
// KIO gives those titles, where the locale has one.
std::string SystemTitle(const std::string& title) {
  const std::string key = std::string("KFile System Bookmarks") + '\004' + title;
  const char* translated = dgettext("kio5", key.c_str());
  return translated == key.c_str() || key == translated ? title : std::string(translated);
}

bool TextOf(const std::string& bytes, const Element& element, std::string* text) {
  if (element.empty) {
    text->clear();
    return true;
  }
  return Unescape(bytes.substr(element.openEnd, element.closeStart - element.openEnd), text);
}

bool ReadPlace(const std::string& bytes, const Element& element, Place* place, std::string* why) {
  if (element.name != "bookmark") return true;
  const Attribute* href = AttributeOf(element, "href");
  std::string url;
  if (href == nullptr ||
      !Unescape(bytes.substr(href->valueStart, href->valueEnd - href->valueStart), &url)) {
    *why = "a bookmark without a readable href";
    return href == nullptr;  // KDE shows none for it: kept and not listed
  }
  std::string title;
  const Element* titleElement = Child(element, "title");
  if (titleElement != nullptr && !TextOf(bytes, *titleElement, &title)) {
    *why = "a title that is not XML";
    return false;
  }
  std::map<std::string, std::string> kde;
  if (const Element* metadata = KdeMetadata(element, bytes)) {
    for (const Element& item : metadata->children) {
      std::string text;
      if (!TextOf(bytes, item, &text)) {
        *why = "KDE metadata that is not XML";
        return false;
      }
      kde.emplace(item.name, text);
    }
  }
  place->id = kde["ID"];
  place->system = kde["isSystemItem"] == "true";
  place->listed = !url.empty() && kde["UDI"].empty() && kde["OnlyInApp"].empty();
  place->entry.url = url;
  place->entry.key = FileKeyOf(url);
  place->entry.hasName = titleElement != nullptr;
  place->entry.name = place->system ? SystemTitle(title) : title;
  place->entry.flags[kItemHidden] = kde["IsHidden"] == "true";
  return true;
}

std::shared_ptr<Document> Parse(const std::string& bytes, std::string* why) {
  auto doc = std::make_shared<Document>();
  if (bytes.find_first_not_of(" \t\r\n") == std::string::npos) return doc;
  if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
    *why = "it is not UTF-8";
    return nullptr;
  }
  doc->bytes = bytes;
  Reader reader(doc->bytes);
  if (!reader.Document(&doc->root, why)) return nullptr;
  if (doc->root.name != "xbel" || doc->root.empty) {
    *why = "its root element is not <xbel>";
    return nullptr;
  }
  size_t lead = doc->root.openEnd;
  std::unordered_set<std::string> seen;
  std::vector<const Place*> listed;
  for (const Element& element : doc->root.children) {
    Piece piece;
    piece.leadStart = lead;
    piece.element = &element;
    std::string bad;
    if (!ReadPlace(doc->bytes, element, &piece.place, &bad)) {
      *why = bad;
      return nullptr;
    }
    if (!piece.place.id.empty()) doc->ids.insert(piece.place.id);
    // A later place of a file listed already is a copy of it, kept, and gone with it.
    if (piece.place.listed && !seen.insert(piece.place.entry.key).second) {
      piece.place.listed = false;
      piece.copyOf = piece.place.entry.key;
    }
    lead = element.end;
    doc->pieces.push_back(std::move(piece));
  }
  for (const Piece& piece : doc->pieces)
    if (piece.place.listed) doc->entries.push_back(piece.place.entry);
  std::stable_sort(
      doc->entries.begin(), doc->entries.end(),
      [](const StoredEntry& a, const StoredEntry& b) { return GroupOf(a.url) < GroupOf(b.url); });
  return doc;
}

// ---- Writing

// What KDE names a place of a URL it is given none for: the file's or folder's name, else the
// host, else the URL.
std::string NameOfURL(const std::string& url) {
  std::string path;
  if (PathOfFileURI(url, &path)) {
    GText base(g_path_get_basename(path.c_str()));
    return DisplayNameOfFileName(base.get());
  }
  GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  std::string name;
  if (parsed != nullptr) {
    const char* uriPath = g_uri_get_path(parsed);
    std::string p = uriPath != nullptr ? uriPath : "";
    while (!p.empty() && p.back() == '/') p.pop_back();
    name = p.substr(p.rfind('/') + 1);
    if (name.empty() && g_uri_get_host(parsed) != nullptr) name = g_uri_get_host(parsed);
    g_uri_unref(parsed);
  }
  return name.empty() ? url : name;
}

// The icon KIO names for a URL when a place is added for it (KIO::iconNameForUrl): the user's
// special folders their own, a folder `inode-directory`, a file its MIME type's, a remote place
// `folder-remote`.
std::string IconFor(const std::string& url) {
  if (url.compare(0, 6, "trash:") == 0) return "user-trash";
  if (url.compare(0, 7, "remote:") == 0) return "folder-network";
  std::string path;
  if (!PathOfFileURI(url, &path)) return "folder-remote";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const char* home = g_get_home_dir();
  if (home != nullptr && path == home) return "user-home";
  static const std::pair<GUserDirectory, const char*> kSpecial[] = {
      {G_USER_DIRECTORY_DESKTOP, "user-desktop"},
      {G_USER_DIRECTORY_DOCUMENTS, "folder-documents"},
      {G_USER_DIRECTORY_DOWNLOAD, "folder-download"},
      {G_USER_DIRECTORY_MUSIC, "folder-music"},
      {G_USER_DIRECTORY_PICTURES, "folder-pictures"},
      {G_USER_DIRECTORY_PUBLIC_SHARE, "folder-publicshare"},
      {G_USER_DIRECTORY_TEMPLATES, "folder-templates"},
      {G_USER_DIRECTORY_VIDEOS, "folder-videos"}};
  for (const auto& special : kSpecial) {
    const char* dir = g_get_user_special_dir(special.first);
    if (dir != nullptr && path == dir && path != (home != nullptr ? home : ""))
      return special.second;
  }
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return "inode-directory";
  gboolean uncertain = FALSE;
  GText type(g_content_type_guess(path.c_str(), nullptr, 0, &uncertain));
  GText mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
  std::string icon = mime ? mime.get() : "application/octet-stream";
  std::replace(icon.begin(), icon.end(), '/', '-');
  return icon;
}

// A new ID in KDE's form: the seconds since 1970, '/', and a count of this process's, past any
// the file holds.
std::string NewId(std::set<std::string>* taken) {
  static unsigned long count = 0;
  const std::string seconds = std::to_string(static_cast<long long>(time(nullptr)));
  std::string id;
  do {
    id = seconds + "/" + std::to_string(count++);
  } while (taken->count(id) != 0);
  taken->insert(id);
  return id;
}

std::string HiddenText(bool hidden) {
  return hidden ? "true" : "false";
}

// A new place as KDE's places model writes one it adds.
std::string NewPlace(const StoredEntry& entry, const std::string& id) {
  const std::string name = entry.hasName ? entry.name : NameOfURL(entry.url);
  std::string out = "<bookmark href=\"" + Escape(entry.url) + "\">\n  <title>" + Escape(name) +
                    "</title>\n  <info>\n   <metadata owner=\"http://freedesktop.org\">\n"
                    "    <bookmark:icon name=\"" +
                    Escape(IconFor(entry.url)) +
                    "\"/>\n   </metadata>\n   <metadata owner=\"http://www.kde.org\">\n    <ID>" +
                    Escape(id) + "</ID>\n";
  auto hidden = entry.flags.find(kItemHidden);
  if (hidden != entry.flags.end() && hidden->second) out += "    <IsHidden>true</IsHidden>\n";
  return out + "   </metadata>\n  </info>\n </bookmark>";
}

// A replacement of the bytes [from, to) of an element.
struct Splice {
  size_t from;
  size_t to;
  std::string text;
};

// The white space before an element's last child, for a new one after it; `fallback` when it
// has none.
std::string LeadOfLast(const std::string& bytes, const Element& parent, const char* fallback) {
  if (parent.children.empty()) return fallback;
  const Element& last = parent.children.back();
  size_t begin =
      parent.children.size() > 1 ? parent.children[parent.children.size() - 2].end : parent.openEnd;
  std::string lead = bytes.substr(begin, last.start - begin);
  return lead.find_first_not_of(" \t\r\n") == std::string::npos ? lead : fallback;
}

// An existing place's element with the change made: its URL, title and hidden flag, nothing else.
std::string Changed(const std::string& bytes, const Element& element, const Place& was,
                    const StoredEntry& entry) {
  std::vector<Splice> splices;
  if (entry.url != was.entry.url) {
    const Attribute* href = AttributeOf(element, "href");
    if (href != nullptr) splices.push_back({href->valueStart, href->valueEnd, Escape(entry.url)});
  }
  if (entry.hasName && (entry.name != was.entry.name || !was.entry.hasName)) {
    const Element* title = Child(element, "title");
    const std::string text = "<title>" + Escape(entry.name) + "</title>";
    if (title == nullptr)
      splices.push_back({element.openEnd, element.openEnd, "\n  " + text});
    else if (title->empty)
      splices.push_back({title->start, title->end, text});
    else
      splices.push_back({title->openEnd, title->closeStart, Escape(entry.name)});
  }
  auto wants = entry.flags.find(kItemHidden);
  auto had = was.entry.flags.find(kItemHidden);
  const bool hide = wants != entry.flags.end() && wants->second;
  if (hide != (had != was.entry.flags.end() && had->second)) {
    const std::string item = "<IsHidden>" + HiddenText(hide) + "</IsHidden>";
    const Element* metadata = KdeMetadata(element, bytes);
    const Element* info = Child(element, "info");
    const Element* flag = metadata != nullptr ? Child(*metadata, "IsHidden") : nullptr;
    if (flag != nullptr && !flag->empty) {
      splices.push_back({flag->openEnd, flag->closeStart, HiddenText(hide)});
    } else if (flag != nullptr) {
      splices.push_back({flag->start, flag->end, item});
    } else if (metadata != nullptr && !metadata->empty) {
      const size_t at =
          metadata->children.empty() ? metadata->openEnd : metadata->children.back().end;
      splices.push_back({at, at, LeadOfLast(bytes, *metadata, "\n    ") + item});
    } else {
      const std::string block =
          "<metadata owner=\"http://www.kde.org\">\n    " + item + "\n   </metadata>";
      if (metadata != nullptr) {
        splices.push_back({metadata->start, metadata->end, block});
      } else if (info != nullptr && !info->empty) {
        const size_t at = info->children.empty() ? info->openEnd : info->children.back().end;
        splices.push_back({at, at, LeadOfLast(bytes, *info, "\n   ") + block});
      } else {
        const std::string whole = "<info>\n   " + block + "\n  </info>";
        if (info != nullptr)
          splices.push_back({info->start, info->end, whole});
        else if (element.empty)
          splices.push_back({element.start, element.end, ""});  // not reached: no href then
        else
          splices.push_back({element.closeStart, element.closeStart, " " + whole + "\n "});
      }
    }
  }
  std::sort(splices.begin(), splices.end(),
            [](const Splice& a, const Splice& b) { return a.from > b.from; });
  std::string out = bytes.substr(element.start, element.end - element.start);
  for (const Splice& splice : splices)
    out.replace(splice.from - element.start, splice.to - splice.from, splice.text);
  return out;
}

// The file KDE's places model writes the first time it runs, for a change that makes the file:
// its places version and the system places it starts with, so that KDE, finding a file with
// places in it, does not take it for its own and is still given its first places.
std::string NewFile(std::set<std::string>* ids) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xbel>\n<xbel "
      "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\" "
      "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
      "xmlns:kdepriv=\"http://www.kde.org/kdepriv\">\n <info>\n  <metadata "
      "owner=\"http://www.kde.org\">\n   <kde_places_version>4</kde_places_version>\n";
  for (const char* group : {"Places", "Remote", "Devices", "RemovableDevices", "Tags"})
    out += std::string("   <GroupState-") + group + "-IsHidden>false</GroupState-" + group +
           "-IsHidden>\n";
  out += "  </metadata>\n </info>";
  const char* home = g_get_home_dir();
  const struct {
    std::string url;
    const char* title;
    const char* icon;
  } kSystem[] = {{GLibFileURI(home != nullptr ? home : "/"), "Home", "user-home"},
                 {"remote:/", "Network", "folder-network"},
                 {"trash:/", "Trash", "user-trash"}};
  for (const auto& place : kSystem) {
    out += "\n <bookmark href=\"" + Escape(place.url) + "\">\n  <title>" + place.title +
           "</title>\n  <info>\n   <metadata owner=\"http://freedesktop.org\">\n"
           "    <bookmark:icon name=\"" +
           place.icon +
           "\"/>\n   </metadata>\n   <metadata owner=\"http://www.kde.org\">\n    <ID>" +
           NewId(ids) +
           "</ID>\n    <isSystemItem>true</isSystemItem>\n   </metadata>\n  </info>\n"
           " </bookmark>";
  }
  return out;
}

// The schemes GTK's file chooser opens a bookmark of (through GIO and GVfs).
bool GtkOpens(const std::string& url) {
  const std::string scheme = url.substr(0, url.find(':'));
  for (const char* gtk : {"file", "sftp", "smb", "ftp", "ftps", "dav", "davs", "afp", "nfs"})
    if (scheme == gtk) return true;
  return false;
}

class PlacesStore : public Store {
 public:
  PlacesStore(std::string path, const std::string& gtkBookmarks)
      : path_(std::move(path)),
        gtk_(gtkBookmarks.empty() ? nullptr : MakeBookmarksStore(gtkBookmarks)) {}

  std::string Path() const override { return path_; }
  std::string WatchFolder() const override { return FolderOf(path_); }
  std::string Signature() const override {
    std::string signature;
    return AddFileSignature(path_, false, &signature) ? signature : "";
  }
  std::string LockName() const override { return "user-places"; }
  bool KeepsFlag(const std::string& key) const override { return key == kItemHidden; }

  StoreError Read(std::vector<StoredEntry>* entries) const override {
    std::shared_ptr<const Document> doc;
    FileState state;
    std::string why;
    if (kept_.Read(path_, Parse, &doc, &state, &why) == ReadResult::kFailed)
      return {kStoreFailed, path_ + ": " + why};
    *entries = doc->entries;
    return noErr;
  }

 protected:
  StoreError ApplyLocked(const Change& change) override {
    std::string why;
    KeptFile<Document>::Taken taken;
    if (kept_.Take(path_, Parse, &taken, &why) == ReadResult::kFailed)
      return {kStoreFailed, path_ + ": " + why};
    std::vector<StoredEntry> entries = taken.parsed->entries;
    OSStatus status = change(&entries);
    if (status != noErr || entries == taken.parsed->entries) {  // nothing to write
      kept_.Keep(std::move(taken));
      return status;
    }
    std::vector<StoredEntry> added;
    std::string out;
    StoreError made = Write(*taken.parsed, entries, &out, &added);
    if (made.failed()) {
      kept_.Keep(std::move(taken));
      return made;
    }
    StoreError wrote = WriteStoreFile(path_, out, 0600, taken.state);
    if (wrote.failed()) {
      kept_.Keep(std::move(taken));
      return wrote;
    }
    std::string unused;
    std::shared_ptr<Document> written = Parse(out, &unused);
    if (written) kept_.Keep({std::move(written), out, WrittenState()});
    Mirror(added);
    return noErr;
  }

 private:
  // The file with the change made: `added`, the places it adds.
  StoreError Write(const Document& doc, std::vector<StoredEntry> entries, std::string* out,
                   std::vector<StoredEntry>* added) const {
    // The model shows each group together: the file holds them so, each in the order asked.
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const StoredEntry& a, const StoredEntry& b) { return GroupOf(a.url) < GroupOf(b.url); });
    std::set<std::string> ids = doc.ids;
    std::unordered_map<std::string, const Piece*> byKey;
    for (const Piece& piece : doc.pieces)
      if (piece.place.listed) byKey.emplace(piece.place.entry.key, &piece);
    // Each entry's element: kept, changed or new; with the key of the place it stays in.
    struct Out {
      std::string key;  // empty for a new place
      std::string element;
      int group;
    };
    std::vector<Out> elements;
    std::unordered_set<std::string> staying;
    std::vector<std::string> requested;  // the places that stay, in the order asked
    for (const StoredEntry& entry : entries) {
      const std::string key = entry.key.empty() ? FileKeyOf(entry.url) : entry.key;
      if (staying.count(key) != 0) continue;  // a file listed already
      auto found = byKey.find(key);
      if (found != byKey.end()) {
        staying.insert(key);
        const Piece& piece = *found->second;
        // What the file holds already is KDE's to keep; only a new text is checked.
        if ((entry.url != piece.place.entry.url && !FitsStoreFile(entry.url)) ||
            (entry.hasName && entry.name != piece.place.entry.name && !FitsStoreFile(entry.name)))
          return Unfit(entry);
        elements.push_back(
            {key, Changed(doc.bytes, *piece.element, piece.place, entry), GroupOf(entry.url)});
        requested.push_back(key);
        continue;
      }
      if (!FitsStoreFile(entry.url) || (entry.hasName && !FitsStoreFile(entry.name)) ||
          entry.url.empty())
        return Unfit(entry);
      staying.insert(key);
      elements.push_back({"", NewPlace(entry, NewId(&ids)), GroupOf(entry.url)});
      added->push_back(entry);
    }
    if (doc.bytes.empty()) {
      *out = NewFile(&ids);
      for (const Out& element : elements) *out += "\n " + element.element;
      *out += "\n</xbel>\n";
      return noErr;
    }
    // Whether the places that stay are in the order they were: then each keeps its own place in
    // the file, and a new one goes right after the place before it (the first ones before the
    // first place). Otherwise they fill the places' slots in the file in the new order. Either
    // way every other element stays where it is.
    std::vector<std::string> was;
    for (const StoredEntry& entry : doc.entries)
      if (staying.count(entry.key) != 0) was.push_back(entry.key);
    const bool moved = was != requested;
    // A new place goes right after the place before it in its group, or, first in its group,
    // right before the place after it.
    std::unordered_map<std::string, std::string> own;
    std::unordered_map<std::string, std::string> newAfter;   // by the key of the place before
    std::unordered_map<std::string, std::string> newBefore;  // by the key of the place after
    const Out* before = nullptr;
    for (size_t i = 0; i < elements.size(); ++i) {
      const Out& element = elements[i];
      if (!element.key.empty()) {
        own[element.key] = element.element;
        before = &element;
        continue;
      }
      const Out* after = nullptr;
      for (size_t j = i + 1; j < elements.size() && after == nullptr; ++j)
        if (!elements[j].key.empty()) after = &elements[j];
      const bool first = before == nullptr || before->group != element.group;
      if (first && after != nullptr && after->group == element.group)
        newBefore[after->key] += "\n " + element.element;
      else
        newAfter[before != nullptr ? before->key : ""] += "\n " + element.element;
    }
    const std::string& bytes = doc.bytes;
    out->assign(bytes, 0, doc.root.openEnd);
    size_t next = 0;  // in `requested`, the next place for a slot
    bool first = true;
    for (const Piece& piece : doc.pieces) {
      const size_t start = piece.element->start;
      const std::string lead = bytes.substr(piece.leadStart, start - piece.leadStart);
      if (piece.place.listed) {
        if (staying.count(piece.place.entry.key) == 0) continue;
        const std::string key = moved ? requested[next++] : piece.place.entry.key;
        if (first) *out += newAfter[""];
        first = false;
        const std::string& ahead = newBefore[key];
        // The white space before the slot goes before what comes first in it.
        *out += ahead.empty() ? lead + own[key] : lead + ahead.substr(2) + "\n " + own[key];
        *out += newAfter[key];
        continue;
      }
      if (!piece.copyOf.empty() && staying.count(piece.copyOf) == 0) continue;
      *out += lead + bytes.substr(start, piece.element->end - start);
    }
    if (first) *out += newAfter[""];
    const size_t tail = doc.pieces.empty() ? doc.root.openEnd : doc.pieces.back().element->end;
    out->append(bytes, tail, std::string::npos);
    std::string why;
    if (!Parse(*out, &why))
      return {kStoreFailed, path_ + ": the change would not be well-formed XML; it is not written"};
    return noErr;
  }

  StoreError Unfit(const StoredEntry& entry) const {
    return {kStoreCannotHold, path_ + ": " + entry.url +
                                  ": its URL or name is not UTF-8 or holds a character XML "
                                  "cannot hold; the change is not written"};
  }

  // GTK's file dialogs show what KDE's do: a place added here gets a line in GTK's bookmarks.
  void Mirror(const std::vector<StoredEntry>& added) const {
    std::vector<StoredEntry> wanted;
    for (const StoredEntry& entry : added)
      if (GtkOpens(entry.url)) wanted.push_back(entry);
    if (!gtk_ || wanted.empty()) return;
    gtk_->Apply([&](std::vector<StoredEntry>* entries) {
      std::unordered_set<std::string> held;
      for (const StoredEntry& entry : *entries) held.insert(entry.key);
      for (StoredEntry entry : wanted) {
        if (held.count(FileKeyOf(entry.url)) != 0) continue;
        entry.key.clear();
        entry.flags.clear();
        entries->push_back(entry);
      }
      return OSStatus{noErr};
    });
  }

  std::string path_;
  std::unique_ptr<Store> gtk_;
  // The file last read or written: a reader's memory, not what the store is.
  KeptFile<Document> kept_;
};

}  // namespace

std::unique_ptr<Store> MakePlacesStore(const std::string& path, const std::string& gtkBookmarks) {
  return std::make_unique<PlacesStore>(path, gtkBookmarks);
}

bool FavouritesAreKdePlaces(const char* currentDesktop, const std::string& placesPath,
                            const std::string& bookmarksPath) {
  static const char* const kGtkFamily[] = {
      "GNOME",      "GNOME-Classic", "GNOME-Flashback", "Unity", "XFCE", "MATE",   "Cinnamon",
      "X-Cinnamon", "Budgie",        "Pantheon",        "LXDE",  "LXQt", "Deepin", "ubuntu"};
  bool gtkFamily = false;
  const std::string desktops = currentDesktop != nullptr ? currentDesktop : "";
  size_t start = 0;
  while (start <= desktops.size()) {
    size_t end = desktops.find(':', start);
    if (end == std::string::npos) end = desktops.size();
    const std::string desktop = desktops.substr(start, end - start);
    if (desktop == "KDE") return true;
    for (const char* gtk : kGtkFamily)
      if (g_ascii_strcasecmp(desktop.c_str(), gtk) == 0) gtkFamily = true;
    start = end + 1;
  }
  return !gtkFamily && PathTaken(placesPath) && !PathTaken(bookmarksPath);
}

}  // namespace kvtplatform
