// The library of the article decoder and the quoted-printable encoder, which
// the program loads when it first needs one (see mime/mime_module.h).
#include "mime/mime_module.h"
#include "mime/body_encoding.h"

extern "C" __attribute__((visibility("default"))) const mime::ModuleFunctions*
ZandrelMimeFunctions() {
    static const mime::ModuleFunctions functions{&mime::DecodeArticle, &mime::DateStamp,
                                                 &mime::EncodeQuotedPrintable};
    return &functions;
}
