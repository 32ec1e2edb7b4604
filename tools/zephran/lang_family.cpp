/*
 * Turns an interpreter language family number into its textual name by direct lookup in a constant
 * table whose order is the numbering, so an entry put in or taken out anywhere but the end renames
 * all that follow.
 */
#include "lang_family.h"

#include <iterator>

namespace zephran_tool {

namespace {

// PrtInterpreterLangFamilyTC, values 1 to 65, in order.
// clang-format off
const char* const kNames[] = {
    "other",          "unknown",       "langPCL",      "langHPGL",
    "langPJL",        "langPS",        "langIPDS",     "langPPDS",
    "langEscapeP",    "langEpson",     "langDDIF",     "langInterpress",
    "langISO6429",    "langLineData",  "langMODCA",    "langREGIS",
    "langSCS",        "langSPDL",      "langTEK4014",  "langPDS",
    "langIGP",        "langCodeV",     "langDSCDSE",   "langWPS",
    "langLN03",       "langCCITT",     "langQUIC",     "langCPAP",
    "langDecPPL",     "langSimpleText", "langNPAP",    "langDOC",
    "langimPress",    "langPinwriter", "langNPDL",     "langNEC201PL",
    "langAutomatic",  "langPages",     "langLIPS",     "langTIFF",
    "langDiagnostic", "langPSPrinter", "langCaPSL",    "langEXCL",
    "langLCDS",       "langXES",       "langPCLXL",    "langART",
    "langTIPSI",      "langPrescribe", "langLinePrinter", "langIDP",
    "langXJCL",       "langPDF",       "langRPDL",     "langIntermecIPL",
    "langUBIFingerprint", "langUBIDirectProtocol", "langFujitsu", "langCGM",
    "langJPEG",       "langCALS1",     "langCALS2",    "langNIRS",
    "langC4",
};
// clang-format on

} // namespace

std::string LangFamilyName(int family) {
    // The numbers start at 1 and the array at 0: 3 gives kNames[2], "langPCL", and 65 gives the
    // last entry, "langC4". 0, negative numbers and 66 upwards are turned away here, before they
    // could index outside the array.
    if (family < 1 || family > static_cast<int>(std::size(kNames)))
        return "";
    return kNames[family - 1];
}

} // namespace zephran_tool
