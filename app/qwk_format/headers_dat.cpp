#include "qwk_format/headers_dat.h"

#include "ascii.h"
#include "vxutil.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qwk {

std::string HeadersSection::Value(std::string_view key) const {
    for (const auto& [name, value] : Fields)
        if (ascii::EqualIgnoringCase(name, key))
            return value;
    return {};
}

void HeadersSection::Add(std::string key, std::string_view value) {
    std::string line(ascii::Trimmed(value));
    if (line.empty())
        return;
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    Fields.emplace_back(std::move(key), std::move(line));
}

namespace {

void AppendSectionText(std::string& text, const HeadersSection& section) {
    char name[32];
    std::snprintf(name, sizeof name, "[%llx]\r\n", static_cast<unsigned long long>(section.Offset));
    text.append(name);
    for (const auto& [key, value] : section.Fields)
        text.append(key).append(": ").append(value).append("\r\n");
    text.append("\r\n");
}

} // namespace

std::string HeadersDatText(const std::vector<HeadersSection>& sections) {
    std::string text;
    for (const HeadersSection& section : sections)
        AppendSectionText(text, section);
    return text;
}

HeadersSpool::HeadersSpool(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        file_ = ::fdopen(fd, "w+b");
        if (file_ == nullptr)
            ::close(fd);
    }
    if (file_ == nullptr)
        file_ = std::tmpfile();
}

HeadersSpool::~HeadersSpool() {
    if (file_ != nullptr)
        std::fclose(file_);
}

void HeadersSpool::Add(const HeadersSection& section) {
    std::string text;
    AppendSectionText(text, section);
    if (file_ != nullptr)
        std::fwrite(text.data(), 1, text.size(), file_);
}

void HeadersSpool::AppendTo(const std::string& directory) {
    const std::string path = VxSlashIt(directory) + HeadersFileName;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    bool read = file_ != nullptr && std::fflush(file_) == 0 && !std::ferror(file_);
    if (read) {
        std::rewind(file_);
        char chunk[64 * 1024];
        std::size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, file_)) > 0)
            out.write(chunk, static_cast<std::streamsize>(got));
        read = !std::ferror(file_);
    }
    out.close();
    if (!read || !out)
        throw std::runtime_error("Unable to write " + path);
}

std::vector<HeadersSection> ParseHeadersDat(std::string_view text) {
    std::vector<HeadersSection> sections;
    bool inSection = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = ascii::Trimmed(line, " \t\r");
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const std::string_view name = ascii::Trimmed(line.substr(1, line.find(']') - 1));
            std::uint64_t offset = 0;
            const auto [at, error] =
                std::from_chars(name.data(), name.data() + name.size(), offset, 16);
            inSection = !name.empty() && error == std::errc() && at == name.data() + name.size();
            if (inSection)
                sections.push_back({offset, {}});
            continue;
        }
        const std::size_t colon = line.find(':');
        if (!inSection || colon == std::string_view::npos || colon == 0)
            continue;
        sections.back().Fields.emplace_back(std::string(ascii::Trimmed(line.substr(0, colon))),
                                            std::string(ascii::Trimmed(line.substr(colon + 1))));
    }
    return sections;
}

void AppendHeadersFile(const std::string& directory, const std::vector<HeadersSection>& sections) {
    const std::string path = VxSlashIt(directory) + HeadersFileName;
    const std::string text = HeadersDatText(sections);
    std::ofstream file(path, std::ios::binary | std::ios::app);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file)
        throw std::runtime_error("Unable to write " + path);
}

std::vector<HeadersSection> ReadHeadersFile(const std::string& directory) {
    std::ifstream file(VxSlashIt(directory) + HeadersFileName, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return ParseHeadersDat(text);
}

const HeadersSection* FindSection(const std::vector<HeadersSection>& sections,
                                  std::uint64_t offset) {
    for (const HeadersSection& section : sections)
        if (section.Offset == offset)
            return &section;
    return nullptr;
}

std::string LastReference(std::string_view references) {
    const std::size_t close = references.rfind('>');
    if (close == std::string_view::npos)
        return {};
    const std::size_t open = references.rfind('<', close);
    if (open == std::string_view::npos)
        return {};
    return std::string(references.substr(open, close - open + 1));
}

} // namespace qwk
