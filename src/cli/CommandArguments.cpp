/*
 * Copies argc strings from argv and builds a null-terminated array of pointers into those copies,
 * one longer than argc.
 */
#include "CommandArguments.h"

namespace krn::cli {

CommandArguments::CommandArguments(int argc, char** argv)
    : m_texts(argv, argv + argc) {
    for (const std::string& text : m_texts) {
        m_pointers.push_back(text.c_str());
    }
    m_pointers.push_back(nullptr);
}

} // namespace krn::cli
