// Network locations as a person or a program may write them, and how GVfs 1.50.3 (Debian 12)
// gives each back (g_file_get_uri on g_file_new_for_uri), recorded here.
#ifndef KVT_TESTS_STORES_NETWORK_SPELLINGS_H
#define KVT_TESTS_STORES_NETWORK_SPELLINGS_H

namespace kvtstoretest {

struct Spelling {
  const char* written;
  const char* gvfs;
};

inline constexpr Spelling kGVfsSpellings[] = {
    // The root of a host, a share or a volume ends in '/'; nothing else does.
    {"smb://host/share", "smb://host/share/"},
    {"smb://host", "smb://host/"},
    {"smb://workgroup", "smb://workgroup/"},
    {"smb://host/share/dir/", "smb://host/share/dir"},
    {"sftp://host", "sftp://host/"},
    {"sftp://host/x/", "sftp://host/x"},
    {"ftp://host/a/", "ftp://host/a"},
    {"dav://host/dav/", "dav://host/dav"},
    {"davs://host", "davs://host/"},
    {"afp://host/vol", "afp://host/vol/"},
    {"afp://host/vol/dir/", "afp://host/vol/dir"},
    // Scheme and host case; an SMB share's name is folded too.
    {"SMB://host/share", "smb://host/share/"},
    {"smb://HOST/Share", "smb://host/share/"},
    {"smb://host/Share/Dir", "smb://host/share/Dir"},
    {"smb://user@HOST/Share", "smb://user@host/share/"},
    {"SFTP://HOST/x/", "sftp://host/x"},
    {"sftp://Host.Example/srv", "sftp://host.example/srv"},
    {"ftp://user@HOST/pub/", "ftp://user@host/pub"},
    {"dav://Host/x", "dav://Host/x"},
    {"afp://HOST/Vol", "afp://HOST/Vol/"},
    {"sftp://User@host/", "sftp://User@host/"},
    // Default ports left out, others kept.
    {"smb://host:445/share", "smb://host/share/"},
    {"smb://host:139/share", "smb://host:139/share/"},
    {"sftp://host:22/srv", "sftp://host/srv"},
    {"sftp://host:0022/x", "sftp://host/x"},
    {"sftp://user@host:2222/", "sftp://user@host:2222/"},
    {"sftp://[::1]:22/x", "sftp://[::1]/x"},
    {"ftp://host:21/pub", "ftp://host/pub"},
    {"ftps://host:21/", "ftps://host/"},
    {"ftps://host:990/", "ftps://host:990/"},
    {"dav://host:80/dav", "dav://host/dav"},
    {"dav://host:8080/", "dav://host:8080/"},
    {"davs://host:443/x", "davs://host/x"},
    {"davs://Host:8443/x", "davs://Host:8443/x"},
    {"nfs://host:2049/export", "nfs://host:2049/export"},
    // The path made canonical, its escapes as GVfs writes them; a password never kept.
    {"sftp://host/x//y", "sftp://host/x/y"},
    {"sftp://host/.", "sftp://host/"},
    {"sftp://host/a/../b", "sftp://host/b"},
    {"sftp://host/a/./b", "sftp://host/a/b"},
    {"sftp://host/%7Euser", "sftp://host/~user"},
    {"sftp://host/caf%c3%a9", "sftp://host/caf%C3%A9"},
    {"sftp://host/caf%E9", "sftp://host/caf%E9"},
    {"sftp://host/a b", "sftp://host/a%20b"},
    {"sftp://host/a;b[1]", "sftp://host/a;b%5B1%5D"},
    {"sftp://host/a%3Bb", "sftp://host/a;b"},
    {"sftp://host/a%2Bb", "sftp://host/a+b"},
    {"sftp://host/a%25b", "sftp://host/a%25b"},
    {"sftp://user:pass@host/", "sftp://user@host/"},
    {"sftp://user%40x@host/", "sftp://user%40x@host/"},
    {"sftp://host?x", "sftp://host/?x"},
    {"sftp://host/x?y=1", "sftp://host/x?y=1"},
    {"ssh://host/x", "sftp://host/x"},
    // What GVfs does not take apart, and other schemes, as they stand.
    {"sftp://host/a%2Fb", "sftp://host/a%2Fb"},
    {"http://host", "http://host"},
    {"https://host:443/a", "https://host:443/a"},
    {"trash:///", "trash:///"},
    {"network:///", "network:///"},
    {"mtp://dev/", "mtp://dev/"},
};

}  // namespace kvtstoretest

#endif
