#include "common/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quenlow::codepage {
namespace {

// The converters in use, by direction.
enum class Direction : std::size_t {
  kCp932ToUtf16,
  kUtf16ToCp932,
  kCp932ToUtf8,
  kUtf8ToUtf16,
  kUtf16ToUtf8,
  kCount,
};

struct DirectionNames {
  const char* to;
  const char* from;
};

constexpr std::array<DirectionNames, static_cast<std::size_t>(Direction::kCount)> kNames = {{
    {"UTF-16LE", "CP932"},
    {"CP932", "UTF-16LE"},
    {"UTF-8", "CP932"},
    {"UTF-16LE", "UTF-8"},
    {"UTF-8", "UTF-16LE"},
}};

bool IsOpen(iconv_t cd) {
  // iconv_open reports failure as (iconv_t)-1; the cast is the documented way to test for it.
  return cd != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
}

// Converters kept open once made. Opening one loads a module (a descriptor and a mapping) and
// glibc unloads it soon after the last close, so opening per call cost most of a conversion's
// time and, worse, failed once the process had no descriptor left. Kept converters need nothing
// more after their first use. Each is used by one thread at a time; a thread that finds none
// idle opens another, so there are only ever as many as threads converting at once.
class ConverterPool {
 public:
  explicit ConverterPool(DirectionNames names) : names_(names) {}

  iconv_t Take() {
    {
      const std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        const iconv_t cd = idle_.back();
        idle_.pop_back();
        return cd;
      }
    }
    const iconv_t cd = iconv_open(names_.to, names_.from);
    if (!IsOpen(cd)) {
      throw std::runtime_error(std::string("iconv cannot convert ") + names_.from + " to " +
                               names_.to);
    }
    return cd;
  }

  void Give(iconv_t cd) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    const std::lock_guard lock(mutex_);
    try {
      idle_.push_back(cd);
    } catch (const std::bad_alloc&) {
      iconv_close(cd);  // no room to keep it: the next caller opens another
    }
  }

 private:
  const DirectionNames names_;
  std::mutex mutex_;
  std::vector<iconv_t> idle_;  // guarded by mutex_
};

ConverterPool& PoolFor(Direction direction) {
  // Never destroyed: a conversion may still run on another thread while the program exits.
  static auto* const pools = [] {
    auto* made = new std::vector<std::unique_ptr<ConverterPool>>();
    for (const DirectionNames& names : kNames) {
      made->push_back(std::make_unique<ConverterPool>(names));
    }
    return made;
  }();
  return *(*pools)[static_cast<std::size_t>(direction)];
}

// A converter borrowed from its pool for one conversion.
class Converter {
 public:
  explicit Converter(Direction direction) : pool_(PoolFor(direction)), cd_(pool_.Take()) {}
  ~Converter() { pool_.Give(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t get() const { return cd_; }

 private:
  ConverterPool& pool_;
  const iconv_t cd_;
};

// One conversion through iconv; `replacement` (already in the target encoding) stands for each
// input sequence that cannot be converted, and conversion resumes after `skip` input bytes.
std::string Convert(Direction direction, std::string_view input, std::string_view replacement,
                    std::size_t skip) {
  const Converter converter(direction);
  std::string out;
  std::array<char, 256> chunk{};
  char* in_ptr = const_cast<char*>(input.data());
  std::size_t in_left = input.size();
  while (in_left > 0) {
    char* out_ptr = chunk.data();
    std::size_t out_left = chunk.size();
    const std::size_t rc = iconv(converter.get(), &in_ptr, &in_left, &out_ptr, &out_left);
    out.append(chunk.data(), chunk.size() - out_left);
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (truncated sequence at the end): substitute and move on.
    out.append(replacement);
    const std::size_t step = std::min(skip, in_left);
    in_ptr += step;
    in_left -= step;
  }
  return out;
}

std::u16string BytesToU16(const std::string& bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return out;
}

std::string U16ToBytes(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

constexpr std::string_view kUtf16LeReplacement{"\xFD\xFF", 2};  // U+FFFD little-endian
constexpr std::string_view kUtf8Replacement{"\xEF\xBF\xBD", 3};
constexpr char16_t kReplacementCharacter = u'\uFFFD';

// ---- secrets -----------------------------------------------------------------------------
//
// iconv passes text through buffers of its own (a multi-step conversion keeps an intermediate
// buffer in the converter) that nobody wipes. Secrets therefore never go through it: CP932 is
// decoded from a table that iconv fills once with every character (no secret involved), and
// UTF-16 becomes UTF-8 by arithmetic. Both give exactly what the iconv conversions above give.

// No CP932 character decodes to U+FFFF, so it marks a byte or pair that is no character.
constexpr char16_t kNoCharacter = u'\uFFFF';

class Cp932Table {
 public:
  Cp932Table() {
    single_.fill(kNoCharacter);
    for (auto& row : pairs_) row.fill(kNoCharacter);
    const Converter converter(Direction::kCp932ToUtf16);
    for (unsigned byte = 0; byte < 256; ++byte) {
      const auto lead = static_cast<unsigned char>(byte);
      if (IsCp932LeadByte(lead)) {
        for (unsigned trail = 0; trail < 256; ++trail) {
          const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
          pairs_[RowOf(lead)][trail] = DecodeOne(converter.get(), pair, 2);
        }
      } else {
        const char single = static_cast<char>(lead);
        single_[lead] = DecodeOne(converter.get(), &single, 1);
      }
    }
  }

  char16_t Single(unsigned char byte) const { return single_[byte]; }
  char16_t Pair(unsigned char lead, unsigned char trail) const {
    return pairs_[RowOf(lead)][trail];
  }

 private:
  static constexpr std::size_t kLeadBytes = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);
  static std::size_t RowOf(unsigned char lead) {
    return lead <= 0x9F ? lead - 0x81u : (0x9F - 0x81 + 1) + (lead - 0xE0u);
  }
  // The one character `size` bytes decode to, or kNoCharacter.
  static char16_t DecodeOne(iconv_t cd, const char* bytes, std::size_t size) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in_ptr = const_cast<char*>(bytes);
    std::size_t in_left = size;
    std::array<char, 8> out{};
    char* out_ptr = out.data();
    std::size_t out_left = out.size();
    const std::size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    if (rc == static_cast<std::size_t>(-1) || in_left != 0 || out.size() - out_left != 2) {
      return kNoCharacter;
    }
    return static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                 (static_cast<unsigned char>(out[1]) << 8));
  }

  std::array<char16_t, 256> single_{};
  std::array<std::array<char16_t, 256>, kLeadBytes> pairs_{};
};

const Cp932Table& Cp932Characters() {
  static const Cp932Table table;
  return table;
}

// Holds `text` as a secret and wipes the plain buffer it was built in.
template <typename Char>
SecretBuffer<Char> KeepSecret(std::basic_string<Char>& text) {
  SecretBuffer<Char> secret;
  try {
    secret.Assign(text);
  } catch (...) {
    Wipe(text);
    throw;
  }
  Wipe(text);
  return secret;
}

}  // namespace

std::u16string Cp932ToUtf16(std::string_view cp932) {
  return BytesToU16(Convert(Direction::kCp932ToUtf16, cp932, kUtf16LeReplacement, 1));
}

std::string Utf16ToCp932(std::u16string_view utf16) {
  // CP932 holds no character outside the BMP: a surrogate pair is one character, one '?'.
  std::u16string bmp;
  bmp.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const bool pair = utf16[i] >= 0xD800 && utf16[i] <= 0xDBFF && i + 1 < utf16.size() &&
                      utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF;
    bmp.push_back(pair ? u'?' : utf16[i]);
    if (pair) ++i;
  }
  return Convert(Direction::kUtf16ToCp932, U16ToBytes(bmp), "?", 2);
}

std::string Cp932ToUtf8(std::string_view cp932) {
  return Convert(Direction::kCp932ToUtf8, cp932, kUtf8Replacement, 1);
}

std::string Utf8ToCp932(std::string_view utf8) {
  // Invalid UTF-8 becomes U+FFFD first, which CP932 cannot hold either: one '?' each.
  return Utf16ToCp932(Utf8ToUtf16(utf8));
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  return BytesToU16(Convert(Direction::kUtf8ToUtf16, utf8, kUtf16LeReplacement, 1));
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  return Convert(Direction::kUtf16ToUtf8, U16ToBytes(utf16), kUtf8Replacement, 2);
}

SecretU16String Cp932ToUtf16Secret(std::string_view cp932) {
  const Cp932Table& table = Cp932Characters();
  std::u16string text;
  text.reserve(cp932.size());  // never more characters than bytes: no growth leaves a copy
  std::size_t pos = 0;
  while (pos < cp932.size()) {
    const auto byte = static_cast<unsigned char>(cp932[pos]);
    char16_t decoded = kNoCharacter;
    std::size_t width = 1;
    if (!IsCp932LeadByte(byte)) {
      decoded = table.Single(byte);
    } else if (pos + 1 < cp932.size()) {
      decoded = table.Pair(byte, static_cast<unsigned char>(cp932[pos + 1]));
      width = 2;
    }
    if (decoded == kNoCharacter) {
      // As iconv resumes: one byte further on, so a bad trail byte is read again on its own.
      text.push_back(kReplacementCharacter);
      ++pos;
      continue;
    }
    text.push_back(decoded);
    pos += width;
  }
  return KeepSecret(text);
}

SecretString Utf16ToUtf8Secret(std::u16string_view utf16) {
  std::string text;
  text.reserve(utf16.size() * 3);  // the most UTF-8 bytes a UTF-16 unit can become
  const auto append = [&text](char32_t code) {
    if (code < 0x80) {
      text.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      text.push_back(static_cast<char>(0xC0 | (code >> 6)));
      text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      text.push_back(static_cast<char>(0xE0 | (code >> 12)));
      text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      text.push_back(static_cast<char>(0xF0 | (code >> 18)));
      text.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  };
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      append(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
             (static_cast<char32_t>(utf16[i + 1]) - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      append(kReplacementCharacter);  // a surrogate without its partner
    } else {
      append(unit);
    }
  }
  return KeepSecret(text);
}

std::size_t Cp932PrefixLength(std::string_view cp932, std::size_t max_bytes) {
  std::size_t pos = 0;
  while (pos < cp932.size()) {
    const std::size_t width = IsCp932LeadByte(static_cast<unsigned char>(cp932[pos])) ? 2 : 1;
    if (pos + width > max_bytes || pos + width > cp932.size()) break;
    pos += width;
  }
  return pos;
}

}  // namespace quenlow::codepage
