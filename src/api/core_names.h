// For the files that implement <zok/zok.h>: the internal headers they use, then the public
// header. The public header declares zok::Dictionary, zok::Error and zok::OptionChoice (in
// its inline namespace v1) beside the internal types of the same names, which past it are
// ambiguous; so the internal ones are named zok::core::Dictionary and so on here first.
// Include this header instead of any internal one, and no internal header after it.
#pragma once

#include "auto/option_chooser.h"
#include "common/byte_sink.h"
#include "common/byte_source.h"
#include "common/error.h"
#include "common/options.h"
#include "common/reporter.h"
#include "container/container.h"
#include "decoder/decoder.h"
#include "dictionary/compiled_dictionary.h"
#include "dictionary/dictionary.h"
#include "dictionary/dictionary_fingerprint.h"
#include "dictionary/dictionary_places.h"
#include "dictionary/load_or_build.h"
#include "dictionary/word_lookup.h"
#include "dictionary/word_table.h"
#include "encoder/encoder.h"

namespace zok::core {
using Dictionary = ::zok::Dictionary;
using Error = ::zok::Error;
using OptionChoice = ::zok::OptionChoice;
}  // namespace zok::core

#include <zok/zok.h>
