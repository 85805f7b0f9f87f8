#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace tessary::cli {

/// Routes Qt's own messages, and those of the image libraries that reach the terminal through Qt, to stderr as
/// lines of this program: after its name, with control characters escaped.
/// What libraries print to stderr themselves goes the same way: stderr becomes a stream that writes such lines,
/// and the program writes its own to programErrorStream().
void routeLibraryMessages();
/// The process's own standard error stream.
std::FILE* programErrorStream();
/// The line routeLibraryMessages writes for a message.
QString libraryMessageLine(const QString& message);

/// Makes file names that are not valid UTF-8 survive the way through QString: in a UTF-8 locale, each byte that
/// is no part of a UTF-8 character is read as one of the code points U+DC80 to U+DCFF and written back as that
/// byte, as Python's "surrogateescape" does. Command-line arguments, folder listings and opened paths all go
/// through the locale's codec. Does nothing in another locale; false then.
bool keepUndecodableFileNames();

} // namespace tessary::cli
