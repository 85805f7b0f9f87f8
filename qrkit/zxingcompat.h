#pragma once

// One source for zxing-cpp 1.4, 2.x and 3.x: the names that moved between them, chosen by the library's own
// version macros. 2.2 renamed DecodeHints to ReaderOptions and 2.3 Result to Barcode (the old names warn, and
// 3.0 removed them); 3.0 also made its old writer optional and deprecated, so 3.x writes with CreateBarcode.

// The version header is ZXVersion.h up to 2.x, Version.h from 2.3 on.
#if __has_include(<ZXing/Version.h>)
#include <ZXing/Version.h>
#else
#include <ZXing/ZXVersion.h>
#endif

#define TESSARY_ZXING_AT_LEAST(major, minor)                                                                           \
    (ZXING_VERSION_MAJOR > (major) || (ZXING_VERSION_MAJOR == (major) && ZXING_VERSION_MINOR >= (minor)))

#if !TESSARY_ZXING_AT_LEAST(1, 4) || ZXING_VERSION_MAJOR > 3
#error "Tessary builds with zxing-cpp 1.4, 2.x and 3.x"
#endif

#include <ZXing/BarcodeFormat.h>
#include <ZXing/ReadBarcode.h>

#if TESSARY_ZXING_AT_LEAST(3, 0)
#if !defined(ZXING_WRITERS)
#error "this zxing-cpp was built without its writer (ZXING_WRITERS), which Tessary needs to draw its codes"
#endif
#include <ZXing/CreateBarcode.h>
#else
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#endif

namespace tessary::zx {

#if TESSARY_ZXING_AT_LEAST(2, 2)
using ReaderOptions = ZXing::ReaderOptions;
#else
using ReaderOptions = ZXing::DecodeHints;
#endif

#if TESSARY_ZXING_AT_LEAST(2, 3)
using Barcode = ZXing::Barcode;
#else
using Barcode = ZXing::Result;
#endif

/// The reader's options for QR codes with the given binarizer. From 2.0 on the text is asked for as the symbol
/// holds it (TextMode::Plain, 1.4's only way), not in the human-readable form that became the default; and the
/// reader no longer tries the inverted image by itself (2.0's default, not 1.4's): a light-on-dark code is the
/// second look's own step, and every miss would otherwise be read twice.
inline ReaderOptions qrOptions(ZXing::Binarizer binarizer)
{
    ReaderOptions options;
    options.setFormats(ZXing::BarcodeFormat::QRCode);
    options.setBinarizer(binarizer);
#if TESSARY_ZXING_AT_LEAST(2, 0)
    options.setTextMode(ZXing::TextMode::Plain);
    options.setTryInvert(false);
#endif
    return options;
}

} // namespace tessary::zx
