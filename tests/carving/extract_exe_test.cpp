/*
 * Checks the carver for Windows PE files, each reported in the exe folder with the extension exe
 * or dll and a length that runs to the end of its sections, or on to the end of a certificate
 * table. Helpers patch PE headers at offsets of the standard layout: the header offset at 60, the
 * COFF fields after the signature, the PE32 data directories and section headers. Tests place real
 * and patched samples in zeroed images or call TypeRun on one buffer.
 */
#include "extractor_harness.h"

namespace {

using namespace carving_test;

// Reads e_lfanew, the little-endian offset of the "PE\0\0" signature, kept at byte 60 of the DOS
// header.
uint32_t PeHeader(const Bytes& pe) { return GetLe32(pe, 60); }

// icmp.dll with its library bit cleared and its executable bit set: a
// 64-bit program.
Bytes SixtyFourBitProgram() {
  Bytes pe = ReadSample("icmp.dll");
  // Characteristics lie 22 bytes past the signature: 4 for the signature and 18 for the COFF
  // fields before it.
  uint32_t characteristics = PeHeader(pe) + 22;
  PutLe16(&pe, characteristics,
          static_cast<uint16_t>((pe[characteristics] | pe[characteristics + 1] << 8) & ~0x2000));
  return pe;
}

struct PeCase {
  std::string label;
  Bytes pe;
  const char* extension;
};

class PortableExecutables : public ::testing::TestWithParam<PeCase> {};

TEST_P(PortableExecutables, FoundInTheExeFolderWithTheEndOfItsSections) {
  const PeCase& c = GetParam();
  Bytes image(1048576, 0);
  Place(&image, 3072, c.pe);
  // 3072 is block 6, hence the names "6.exe" and "6.dll".
  EXPECT_EQ(Scan(image, "exe"),
            (std::vector<FoundFile>{{"exe", std::string("6.") + c.extension, 3072, c.pe.size()}}));
}

INSTANTIATE_TEST_SUITE_P(
    RealFiles, PortableExecutables,
    ::testing::Values(PeCase{"pe32_program", ReadSample("RegTool-x86.exe"), "exe"},
                      PeCase{"pe32_library", ReadSample("System-x86-unicode.dll"), "dll"},
                      PeCase{"pe32plus_library", ReadSample("icmp.dll"), "dll"},
                      PeCase{"pe32plus_program", SixtyFourBitProgram(), "exe"}),
    [](const auto& info) { return info.param.label; });

TEST(ExtractExe, TypeKeepsItsExtensionAfterALibrary) {
  Bytes dll = ReadSample("icmp.dll");
  Bytes exe = ReadSample("RegTool-x86.exe");
  Bytes image(1048576, 0);
  Place(&image, 0, dll);
  Place(&image, 65536, exe);
  // The DLL ends well before 65536, which is block 128; the program after it still gets its own
  // extension.
  EXPECT_EQ(Scan(image, "exe"), (std::vector<FoundFile>{{"exe", "0.dll", 0, dll.size()},
                                                        {"exe", "128.exe", 65536, exe.size()}}));
}

TEST(ExtractExe, SignedProgramIncludesItsCertificateTable) {
  Bytes pe = ReadSample("RegTool-x86.exe");
  // 24 skips the signature and COFF header, and 96 reaches the data directories of a PE32 optional
  // header; entry 4, at 8 bytes per entry, is the certificate table, whose first field is a file
  // offset.
  uint64_t directories = PeHeader(pe) + 24 + 96;
  const uint32_t certificate = 1500;
  PutLe32(&pe, directories + 4 * 8, static_cast<uint32_t>(pe.size()));
  PutLe32(&pe, directories + 4 * 8 + 4, certificate);
  uint64_t unsigned_size = pe.size();
  pe.resize(unsigned_size + certificate, 0x30);
  Bytes buffer = pe;
  buffer.resize(pe.size() + 4096, 0);
  TypeRun run({"exe"});
  // The next position is the end of the 1500-byte table past the sections, not the end of the 4096
  // zero bytes after it.
  EXPECT_EQ(run.ExtractPosition(buffer, 0), static_cast<int64_t>(pe.size()));
  EXPECT_EQ(run.Found(), (std::vector<FoundFile>{{"exe", "0.exe", 0, pe.size()}}));
}

TEST(ExtractExe, PeOffsetOutOfRangeIsSkipped) {
  Bytes pe = ReadSample("RegTool-x86.exe");
  PutLe32(&pe, 60, 0);
  TypeRun run({"exe"});
  // With the header offset zeroed, the scan only moves past the 60-byte mark and reports nothing.
  EXPECT_EQ(run.ExtractPosition(pe, 0), 60);
  EXPECT_TRUE(run.Found().empty());
}

// RegTool with its last section grown so that the program is 2 MiB long,
// twice the type's max_len.
Bytes TwoMegabyteProgram() {
  Bytes pe = ReadSample("RegTool-x86.exe");
  uint64_t coff = PeHeader(pe);
  uint16_t sections = static_cast<uint16_t>(pe[coff + 6] | pe[coff + 7] << 8);
  // 24 skips the signature and COFF header, 224 is the PE32 optional header, and section headers
  // are 40 bytes each; SizeOfRawData lies 16 bytes into one, and PointerToRawData 20.
  uint64_t last = coff + 24 + 224 + (sections - 1) * 40ull;
  uint32_t raw_offset = GetLe32(pe, last + 20);
  const uint32_t size = 2 * 1048576;
  PutLe32(&pe, last + 16, size - raw_offset);
  // The filler is a repeating byte pattern rather than zeros.
  for (uint64_t i = pe.size(); i < size; ++i) pe.push_back(static_cast<uint8_t>(i * 13));
  return pe;
}

TEST(ExtractExe, ProgramLongerThanMaxLenIsFoundWholeAcrossAChunkBoundary) {
  ExpectSameFilesAtEveryPlacement(TwoMegabyteProgram(), "exe", {{"exe", "exe"}});
}

TEST(ExtractExe, TruncatedAndDamagedCopiesAreHandled) {
  ExpectDamagedCopiesHandled("exe", ReadSample("icmp.dll"));
}

}  // namespace
