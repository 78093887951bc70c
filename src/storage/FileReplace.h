// FileReplace: a file written whole or not at all, by a temporary file renamed over it.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace tovrelin {

// A file replaced whole: the new content goes to a temporary file beside the target, is flushed
// to the disk and only then renamed over the target, so the old file stays whole until the new
// one is complete; a failure removes the temporary file. Where no file can be made beside the
// target (a folder this user may not write) but the target itself may be written, it is
// rewritten in place: emptied, written and flushed to the disk.
class FileReplace
{
public:
    FileReplace() = default;
    FileReplace(const FileReplace&) = delete;
    FileReplace& operator=(const FileReplace&) = delete;
    // Removes the temporary file of a replacement not committed; the target stays as it was.
    ~FileReplace();

    // Begins the replacement of the file at path. False when the file cannot be created:
    // nothing is written and nothing is reported. That covers a target that is not a regular
    // file (a FIFO or a device would block or swallow the write), one this user may not write,
    // and a directory where no file can be made. Links at path are followed to the file they
    // name, which is replaced; the replacement keeps the old file's permissions. The temporary
    // files of killed writers beside the target are removed. /dev/full is written as it is and
    // fails as a full disk does. Raises InOutError for a disk with no room for an empty file.
    bool Begin(const std::string& path);

    // Writes every byte or raises InOutError (101 for a full disk).
    void Write(std::string_view bytes);

    // Makes the new content the file: flushed to the disk, renamed over the target, the folder
    // flushed too. Raises InOutError when the flush or the rename fails; the old file is untouched.
    void Commit();

private:
    enum class Mode
    {
        Replace, // a temporary file beside the target, renamed over it
        InPlace, // the target itself, emptied and written
        Device,  // the full device, written as it is
    };

    bool BeginInPlace();
    int CreateTemporary(mode_t mode);
    std::string TemporaryPrefix(pid_t pid) const;
    void RemoveStaleTemporaries() const;
    template <typename Make> bool NameTemporary(Make make);
    bool MayWrite() const;

    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    Mode m_mode = Mode::Replace;
    bool m_unnamed = false;
};

} // namespace tovrelin
