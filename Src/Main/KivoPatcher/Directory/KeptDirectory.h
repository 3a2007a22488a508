#pragma once
// The last server directory fetched whole, kept inside the installation with the time it was fetched,
// for a start at which no tracker answers: its files are copied back to where a fresh fetch puts them,
// and the player picks a server from that list as usual.
//
// The kept copy lives in one folder (kKeptDirectoryFolder): a copy of each directory file under its
// own file name and "fetched.txt", the time of the fetch as "YYYY-MM-DD HH:MM UTC". A new copy is
// written beside it in full and then takes its place, so a kept copy is always whole.
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

inline constexpr const char* kKeptDirectoryFolder = "patch/keptdirectory";

// The time as fetched.txt holds it: "YYYY-MM-DD HH:MM UTC".
std::string FormatFetchTime(std::time_t when);

// Keeps the files (all must exist) as the kept copy in `folder`, fetched at `when`. False when one could
// not be copied or written; the previous kept copy then stays as it was.
bool KeepDirectoryFiles(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                        std::time_t when);

// Copies the kept files of `folder` back over `files` (matched by file name). True, with `fetched` the
// time of the kept copy, when the folder holds every file and its time; false, touching nothing, when
// there is no whole kept copy. A damaged time is shown as it is, cut to its first line, at most 40
// bytes, with every byte outside printable ASCII as "?".
bool RestoreKeptDirectory(const std::vector<std::filesystem::path>& files,
                          const std::filesystem::path& folder, std::string& fetched);
