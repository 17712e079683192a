#include "platform/Gbk.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>
#include <stdexcept>

namespace bm {
namespace {

// iconv descriptors are not thread-safe; one converter per direction per thread keeps the
// SMS and e-mail workers off each other without a lock.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv_open ") + from + " -> " + to + " failed");
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts as much as it can; on an invalid or unconvertible sequence it writes
    // `replacement` and skips `skip(in, left)` input bytes.
    template <typename Skip>
    std::string run(std::string_view input, std::string_view replacement, Skip skip)
    {
        std::string out;
        out.reserve(input.size() * 2 + 8);
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[512];
        while (inLeft > 0) {
            char* o = buf;
            size_t oLeft = sizeof buf;
            size_t r = iconv(cd_, &in, &inLeft, &o, &oLeft);
            out.append(buf, static_cast<size_t>(o - buf));
            if (r != static_cast<size_t>(-1))
                continue;
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (truncated sequence at the end)
            out.append(replacement);
            size_t n = skip(in, inLeft);
            in += n;
            inLeft -= n;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t cd_;
};

size_t utf8SeqLen(const char* p, size_t left)
{
    auto c = static_cast<unsigned char>(p[0]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    return n > left ? left : n;
}

Converter& toGbkConverter()
{
    thread_local Converter c("GBK", "UTF-8");
    return c;
}

Converter& fromGbkConverter()
{
    thread_local Converter c("UTF-8", "GBK");
    return c;
}

}  // namespace

std::string toGbk(std::string_view utf8)
{
    return toGbkConverter().run(utf8, "?", [](const char* p, size_t left) { return utf8SeqLen(p, left); });
}

std::string fromGbk(std::string_view gbk)
{
    // A bad lead byte eats itself only, so the next character is still read.
    return fromGbkConverter().run(gbk, "\xEF\xBF\xBD", [](const char*, size_t) { return size_t{1}; });
}

std::size_t gbkLength(std::string_view utf8) { return toGbk(utf8).size(); }

std::string cutToGbkBytes(std::string_view utf8, std::size_t maxBytes)
{
    std::size_t used = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        size_t n = utf8SeqLen(utf8.data() + pos, utf8.size() - pos);
        size_t width = toGbk(utf8.substr(pos, n)).size();
        if (used + width > maxBytes)
            break;
        used += width;
        pos += n;
    }
    return std::string(utf8.substr(0, pos));
}

}  // namespace bm
