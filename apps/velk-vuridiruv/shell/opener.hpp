#pragma once

// The page's opener: files, folders and addresses go to the desktop's default
// handlers through GIO; "reveal" asks the file manager to show an item
// (org.freedesktop.FileManager1.ShowItems on the session bus) and, when no
// file manager answers, opens the item's folder instead. No shell command
// line is ever built. Every operation answers once, on the main thread.

#include <expected>
#include <functional>
#include <string>

namespace velk::shell {

using OpenDone = std::function<void(std::expected<void, std::string>)>;

// Opens `uri` with its default handler. Fails with GIO's message, e.g. "No
// application is registered as handling this file", or "invalid address:
// {uri}" for text that is not an absolute URI.
void open_uri(const std::string& uri, OpenDone done);

// Opens the file or folder at `path` (made absolute against the working
// directory) with its default application. Fails with "no path given" for
// an empty path, "No such file or directory: {path}" when nothing stands
// there, else like open_uri.
void open_path(const std::string& path, OpenDone done);

// Shows `path` selected in the file manager, or opens its folder (`path`
// itself when it is a folder) when the file manager cannot be asked. Fails
// with "no path given", or with the message of opening the folder.
void reveal_item(const std::string& path, OpenDone done);

} // namespace velk::shell
