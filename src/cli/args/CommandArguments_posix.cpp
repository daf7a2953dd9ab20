/*
 * Takes main()'s arguments as they are, copied into texts the object owns.
 */
#include "args/CommandArguments.h"

namespace krn::cli {

CommandArguments::CommandArguments(int argc, char** argv)
    : m_texts(argv, argv + argc) {
    pointAtTexts();
}

} // namespace krn::cli
