#pragma once

namespace bench {

// The file systems the share part puts "Sessions" on besides the local disk.
enum class ShareKind { Bindfs, Sshfs, SshfsNoDirCache, Smb };

struct ShareKindName {
    ShareKind kind;
    // As --shares takes it.
    const char* key;
    // As the tables show it.
    const char* label;
};

inline constexpr ShareKindName ShareKinds[] = {
    {ShareKind::Bindfs, "bindfs", "bindfs"},
    {ShareKind::Sshfs, "sshfs", "sshfs"},
    {ShareKind::SshfsNoDirCache, "sshfs-nocache", "sshfs nocache"},
    {ShareKind::Smb, "smb", "SMB"},
};

} // namespace bench
