#pragma once

#include <string>
#include <vector>

namespace krn::cli {

/// The program's arguments as UTF-8, as every part of krn570ctl takes its texts. On Linux they
/// are main()'s own; on Windows they come from the UTF-16 command line, since main()'s are in
/// the legacy code page, which has no letters for most file names (a Cyrillic one on a German
/// system).
class CommandArguments {
public:
    CommandArguments(int argc, char** argv);

    [[nodiscard]] int count() const { return static_cast<int>(m_pointers.size()) - 1; }
    /// argv-style: count() texts and a null pointer; valid while the object lives.
    [[nodiscard]] const char* const* values() const { return m_pointers.data(); }

private:
    /// Points m_pointers at m_texts, once m_texts is complete.
    void pointAtTexts() {
        for (const std::string& text : m_texts) {
            m_pointers.push_back(text.c_str());
        }
        m_pointers.push_back(nullptr);
    }

    std::vector<std::string> m_texts;
    std::vector<const char*> m_pointers;
};

} // namespace krn::cli
