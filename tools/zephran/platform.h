// What the tool needs from the platform (the terminal, the community setting
// for this run, Ctrl-C, the library's version), and the portable
// DescribeCommunitySource beside it.
#ifndef ZEPHRAN_TOOL_PLATFORM_H
#define ZEPHRAN_TOOL_PLATFORM_H

#include "exit_status.h"

#include "settings/setting_table.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zephran_tool {

bool StderrIsTerminal();

// The command line after the program's name, in UTF-8 (on Windows read as
// UTF-16, so that a passphrase is not first cut down to the ANSI code page).
std::vector<std::string> ToolArguments(int argc, char** argv);
// A UTF-8 text as the system's narrow calls take it: on Windows in the ANSI
// code page, as the command line used to arrive (addresses, port and
// interface names, file paths, the community); elsewhere as it is.
std::string SystemText(const std::string& utf8);
// A setting's text in the environment only (UTF-8), if it is set.
std::optional<std::string> EnvironmentSetting(const char* variable);

// Where the community that the library will use comes from ("the built-in
// default", ...), by the library's own rule. Whether it is usable is the
// library's to say.
std::string DescribeCommunitySource();

// Sets the library's community setting for this process.
bool SetCommunityForThisRun(const std::string& community);

// The library's other settings (SNMPv3) for this process: set one; leave one
// out (false when the registry would still give it, on Windows); whether one
// is set, by the library's rule of places; a plain one's text ("?" for one
// the library cannot read). Texts are UTF-8.
bool SetSettingForThisRun(const char* variable, const std::string& value);
bool ClearSettingForThisRun(zephran::Setting setting);
bool SettingIsSet(zephran::Setting setting);
std::optional<std::string> SettingText(zephran::Setting setting);

// From the first Ctrl-C on, Interrupted() is true, and this line is on
// stderr at once; a second one ends the program at once, with the status of
// a run stopped by Ctrl-C. Catching it again changes nothing.
inline constexpr char kStoppingLine[] = "zephran: stopping (Ctrl-C again ends at once)\n";
void CatchInterrupt();
bool Interrupted();

// Standard output as the reports need it: PrepareStandardOutput makes a
// reader that has gone an error of the write rather than a signal, and is
// false (with an errno value) when there is no standard output to write to;
// WriteStandardOutput writes all of `size` or is false with an errno value
// (or 0); StandardOutputGone is true once a pipe's reader has gone, before
// anything more is written.
bool PrepareStandardOutput(int& error);
bool WriteStandardOutput(const char* data, std::size_t size, int& error);
bool StandardOutputGone();

// The version of the library that was loaded (or "unknown"), and its file.
std::string LibraryVersion(std::string* file);

} // namespace zephran_tool

#endif
