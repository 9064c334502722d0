// Why a file operation failed, found out afterwards by looking at what it
// worked on, and whom a folder belongs to: what a program without a window
// tells an administrator on its error output. The operations themselves
// report only success or failure.
#pragma once

#include <optional>
#include <string>

namespace platform {

/// The system's reason (its error text, in English) why a copy of the file
/// `source` to `target` (Windows paths) cannot be made now: the source
/// cannot be opened or is no file, the target's folder cannot be reached
/// or written, the target is a folder, or the target's file system has no
/// room for the source. The empty text when none of these is found (the
/// cause has passed, or lies elsewhere).
std::string CopyFailureReason(const std::string& source, const std::string& target);

/// The system's reason why the folder `folder` (Windows path) cannot be
/// listed now; the empty text when it can be, or when it does not map.
std::string ListingFailureReason(const std::string& folder);

/// The system's reason why the folder `folder` (Windows path) with its
/// missing parents cannot be made, judged without making anything: the
/// path or one of its parents is no folder, the nearest existing parent
/// cannot be reached or written. The empty text when nothing stands in
/// the way.
std::string FolderCreationReason(const std::string& folder);

/// The user that owns the folder at `folder` (Windows path), as a user
/// name or, without one, the number; nullopt when it cannot be examined.
std::optional<std::string> FolderOwner(const std::string& folder);

/// The user this process acts as (its effective user), as FolderOwner
/// names it.
std::string EffectiveUser();

/// Whether this process acts as the superuser.
bool ActsAsSuperuser();

}  // namespace platform
