/*
 * Builds the full DOS path of a name from left to right. normaliseFileName settles the drive,
 * starts from the root or the drive's current directory, splits the rest at its separators and
 * adds the components one at a time. The text gathers in one PathBuffer, which keeps the length
 * limit. A name that breaks a rule ends in a raised error and yields no path.
 */
#include "services/files/file_names.h"

#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "services/services.h"

namespace varno {

namespace {

constexpr std::size_t nameLength = 8;
constexpr std::size_t extensionLength = 3;
constexpr std::size_t rootLength = 3;  // "C:\"

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

bool isBadByte(char c) {
  // The cast matters where char is signed: bytes from 128 up would be negative there and be
  // refused as control codes.
  return static_cast<unsigned char>(c) < 32 ||
         std::string_view("\"+,:;<=>[]|").find(c) != std::string_view::npos;
}

bool isWildcard(char c) {
  return c == '*' || c == '?';
}

std::vector<std::string_view> components(std::string_view rest) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || isSeparator(rest[i])) {
      parts.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The full path as it is built, in a buffer of fixed size.
class PathBuffer {
 public:
  explicit PathBuffer(Services& services) : services_(services) {}

  void append(char c) {
    // Tested before the byte is added, so the path never grows beyond fullPathCapacity, drive and
    // root included.
    if (path_.size() == fullPathCapacity) {
      raiseError(services_, runError::badFileName);
    }
    path_.push_back(c);
  }
  void append(std::string_view text) {
    for (const char c : text) {
      append(asciiUpper(c));
    }
  }
  // Takes the component before the trailing "\" out; there must be one above the root.
  void removeLastComponent() {
    if (path_.size() <= rootLength) {
      raiseError(services_, runError::badFileName);
    }
    path_.pop_back();
    path_.erase(path_.rfind('\\') + 1);
  }
  const Text& path() const { return path_; }

 private:
  Services& services_;
  Text path_;
};

// "." is dropped, ".." goes up one; any other component starting with a dot is refused.
void copyDotComponent(Services& services, PathBuffer& buffer, std::string_view component) {
  if (component == ".") {
    return;
  }
  if (component != "..") {
    raiseError(services, runError::badFileName);
  }
  buffer.removeLastComponent();
}

// Copies one ordinary component in 8.3 form; returns whether it held a pattern byte.
bool copyComponent(Services& services, PathBuffer& buffer, std::string_view component) {
  bool pattern = false;
  bool inExtension = false;
  std::size_t nameBytes = 0;
  std::size_t extensionBytes = 0;
  for (const char c : component) {
    if (isBadByte(c)) {
      raiseError(services, runError::badFileName);
    }
    pattern = pattern || isWildcard(c);
    if (c == '.') {
      if (inExtension) {
        raiseError(services, runError::badFileName);
      }
      inExtension = true;
      buffer.append('.');
      continue;
    }
    // A ninth name byte opens the extension by itself: LONGFILENAME becomes LONGFILE.NAM, its last
    // letter dropped. A dot further on then counts as a second one and is refused.
    if (!inExtension && nameBytes == nameLength) {
      inExtension = true;
      buffer.append('.');
    }
    if (!inExtension) {
      ++nameBytes;
      buffer.append(asciiUpper(c));
    } else if (extensionBytes < extensionLength) {
      ++extensionBytes;
      buffer.append(asciiUpper(c));
    }
  }
  return pattern;
}

void appendCurrentDirectory(Services& services, PathBuffer& buffer, char drive) {
  // Function 47h counts drives from 1 = A:; anything but a letter names no drive.
  const bool letter = drive >= 'A' && drive <= 'Z';
  const auto number = static_cast<std::uint8_t>(letter ? drive - 'A' + 1 : 0xFF);
  std::string directory;
  if (!services.pc.dos.files.currentDirectory(number, directory).ok) {
    raiseError(services, runError::deviceUnavailable);
  }
  // An empty text means the root, whose backslash the caller has already added.
  if (!directory.empty()) {
    buffer.append(directory);
    buffer.append('\\');
  }
}

}  // namespace

Text normaliseFileName(Services& services, const Text& name) {
  std::string_view rest = name;
  char drive = 0;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = asciiUpper(rest[0]);
    rest.remove_prefix(2);
  } else {
    drive = static_cast<char>('A' + services.pc.dos.files.currentDrive().value);
  }
  PathBuffer buffer(services);
  buffer.append(drive);
  buffer.append(':');
  buffer.append('\\');
  if (rest.empty() || !isSeparator(rest.front())) {
    appendCurrentDirectory(services, buffer, drive);
  } else {
    // The root's backslash is already in the buffer; left in, this one would give an empty first
    // part and a second backslash.
    rest.remove_prefix(1);
  }
  const std::vector<std::string_view> parts = components(rest);
  bool pattern = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (!parts[i].empty() && parts[i].front() == '.') {
      copyDotComponent(services, buffer, parts[i]);
      continue;
    }
    const bool hasPattern = copyComponent(services, buffer, parts[i]);
    pattern = last && hasPattern;
    if (!last) {
      buffer.append('\\');
    }
  }
  if (pattern) {
    raiseError(services, runError::badFileName);  // patterns are refused
  }
  return buffer.path();
}

}  // namespace varno
