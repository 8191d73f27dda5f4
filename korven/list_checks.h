// The streams of KORVEN's lists with what it checks of them on the way: the
// CRC check of each list as teblon makes it, and where a nodediff's text
// ends. Each stands between a text stream and the file's bytes.
#pragma once

#include <cstdint>
#include <string>

#include "common/text/text_stream.h"
#include "common/crc/list_crc.h"

namespace korven {

// The most bytes a full nodelist may have: far more than any network
// publishes, far less than an archive may unpack to.
inline constexpr std::uint64_t largest_full_list = std::uint64_t{64} << 20;

// What keeps the file checked so from being a full nodelist, as a detail
// says it: its first line names no CRC as the published lists do (": " and
// five digits), its CRC does not match, or no line is a Zone line. Empty
// for a full nodelist.
std::string full_list_fault(const crc::ListCrc& list);

// The detail for a full list at the path that grew past largest_full_list.
std::string full_list_too_large(const std::string& path);

// A list or nodediff as read: every byte handed on is folded into its CRC
// check and counted.
class CheckedSource : public text::ByteSource {
public:
    explicit CheckedSource(text::ByteSource& bytes) : bytes_(bytes) {}
    long read(void* buffer, std::size_t size) override;

    // From the first byte again, for a source set back to it.
    void restart();
    const crc::ListCrc& crc() const { return crc_; }

    // Whether any byte follows the 0x1A at text_end, where the text read
    // from the source ended: 1 when one does, 0 when none does (also when
    // the text ended at the file's end), -1 when the source failed.
    int bytes_after_end(std::uint64_t text_end);

private:
    text::ByteSource& bytes_;
    crc::ListCrc crc_;
    std::uint64_t handed_ = 0;
};

// The new nodelist as written: every byte is folded into its CRC check on
// its way to the file.
class CheckedSink : public text::ByteSink {
public:
    explicit CheckedSink(text::ByteSink& bytes) : bytes_(bytes) {}
    bool write_all(const void* buffer, std::size_t size) override;
    const crc::ListCrc& crc() const { return crc_; }

private:
    text::ByteSink& bytes_;
    crc::ListCrc crc_;
};

}  // namespace korven
