// The settings file's reader and its two writers.
#pragma once

#include "core/Settings.h"
#include "storage/SettingsLayout.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrelin {

// The places where settings live while the program runs (windows, timer, listener, fonts), as
// the settings layout names them. The reader applies the ticker's homes; the writers read every
// home at the moment of writing.
class LiveHomes
{
public:
    virtual ~LiveHomes() = default;

    // Sets a home the reader applies a line to (Reading::ToHome); a number comes as the line's
    // integer (the interval unsigned), a text as it stands.
    virtual void Apply(Home home, const LiveValue& value) = 0;

    // The value a home holds now; nothing when it does not exist (a window not made yet), and
    // then the record's copy stands for it.
    virtual std::optional<LiveValue> Value(Home home) const = 0;
};

// Sets the record to the defaults and applies them to the ticker's homes, then reads the file
// at path over them, line by line, applying each line at once. A UTF-8 byte-order mark before
// line 1 is passed over. A path that is missing, cannot be opened or is not a regular file is
// not an error: the defaults stand. Raises ConversionError for a number line that breaks the
// integer rule, or InOutError when reading fails; the lines before stay applied. The line that
// broke the rule and the lines after it, up to line 21, are kept in record.Unread as the file
// has them; after a read failure the file's content counts as unknown.
void ReadSettingsFile(const std::string& path, Settings& record, LiveHomes& homes);

// The same reader over bytes in memory, as if they were the file's content. The bytes reach the
// line reader chunkSize at a time (0: all at once), the way successive reads of the file hand
// them over, so tests and the fuzz target can place chunk boundaries anywhere.
void ReadSettingsBytes(std::string_view bytes, Settings& record, LiveHomes& homes,
                       std::size_t chunkSize = 0);

// Writes the 21 lines from the live homes and the record, each followed by CR LF, as a whole
// new file: a temporary file beside the target is written, flushed to the disk and renamed over
// it, so the file at path is always either the old one or the new one, whole. A link at path is
// kept and its target replaced; the target's permissions are kept. Where no file can be made
// beside the target (a folder this user may not write) but the target may be written, it is
// rewritten in place instead: emptied, written and flushed to the disk. A file that cannot be
// created (no access to it nor to its folder, no such directory, a target that is not a regular
// file such as a FIFO or a device): nothing is written and no error is raised. Files in the
// folder left by other writers never make the write fail. A write, flush or rename failure raises
// InOutError after the temporary file has been removed; the old file is untouched. /dev/full
// as the target is written in place and fails as a full disk does.
// A line the reader left unread (record.Unread) is written back as the file had it for as long
// as its value is still the default that stood in for it; a value set since counts as read from
// then on. When the file's content is unknown nothing is written, as for a file that cannot be
// created.
void WriteSettingsOnExit(const std::string& path, Settings& record, const LiveHomes& homes);

// As the exit writer (the same whole-file replacement), but after line 15 the record's bad-word
// list is replaced by ParseBadWords(badWordText), and line 16 holds the new list. The list is left
// as it was when the file cannot be created or when writing fails before line 16.
void WriteSettingsOnSave(const std::string& path, Settings& record, const LiveHomes& homes,
                         std::string_view badWordText);

} // namespace tovrelin
