/*
 * Checks the font search against real files in a temporary folder, and the signature test against
 * small byte arrays. Tree supplies a deep program folder and a search with no system files, so
 * fonts installed on the machine cannot influence a result. The fake fonts carry a valid signature
 * and a tag byte, and comparing the tag shows which candidate was accepted.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <fstream>

#include "kit/tessel/fonts/cjk_font.hpp"
#include "kit/tessel/fonts/embedded_font.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessel {
namespace {
namespace fs = std::filesystem;

// The signature is followed by 60 tag bytes, 64 in all, which clears the 12-byte minimum.
std::vector<std::uint8_t> fake_font(char tag) {
  std::vector<std::uint8_t> b = {'O', 'T', 'T', 'O'};
  b.resize(64, static_cast<std::uint8_t>(tag));
  return b;
}

std::vector<std::uint8_t> brotli(const std::vector<std::uint8_t>& in) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(in.size()));
  std::size_t n = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, in.size(), in.data(), &n, out.data()));
  out.resize(n);
  return out;
}

void write(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A program folder nested eight deep inside a private temporary folder.
struct Tree {
  // Must stay declared before exe_dir, whose initialiser reads it; members are initialised in
  // declaration order.
  mln::test::TempDir tmp;
  fs::path exe_dir = tmp.path() / "a" / "b" / "c" / "d" / "e" / "f" / "g" / "bin";
  Tree() { fs::create_directories(exe_dir); }
  FontSearch search() const { return {{exe_dir}, {}}; }
  fs::path up(int levels) const {
    fs::path p = exe_dir;
    for (int i = 0; i < levels; ++i) p = p.parent_path();
    return p;
  }
};

TEST(CjkFontSearch, FindsAFontTwoLevelsUpButNotSeven) {
  Tree t;
  // Seven levels above bin is folder "a", beyond the five ancestors that are searched; two levels
  // up is "f", within reach.
  write(t.up(7) / "fonts" / "NotoSansCJKsc-Regular.otf", fake_font('7'));
  EXPECT_FALSE(load_cjk_font(t.search()).has_value());
  write(t.up(2) / "fonts" / "NotoSansCJKsc-Regular.otf.br", brotli(fake_font('2')));
  auto found = load_cjk_font(t.search());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->bytes, fake_font('2'));
}

TEST(CjkFontSearch, TheCompressedFileComesFirstAndPlainBytesNamedBrAreRefused) {
  Tree t;
  const fs::path dir = t.exe_dir / "resources" / "fonts";
  write(dir / "NotoSansCJKsc-Regular.otf.br", brotli(fake_font('b')));
  write(dir / "NotoSansCJKsc-Regular.otf", fake_font('p'));
  EXPECT_EQ(load_cjk_font(t.search())->bytes, fake_font('b'));
  // The bytes have a font signature but do not decode, so the search must move on to the plain
  // file tagged 'p'.
  write(dir / "NotoSansCJKsc-Regular.otf.br", fake_font('x'));  // not brotli
  EXPECT_EQ(load_cjk_font(t.search())->bytes, fake_font('p'));
}

TEST(CjkFontSearch, RefusesWhatIsNotATrustedFontFile) {
  Tree t;
  const fs::path dir = t.exe_dir / "fonts";
  const fs::path file = dir / "NotoSansCJKsc-Regular.otf";
  // Eleven bytes that begin like a font.
  write(file, {'O', 'T', 'T', 'O', 0, 0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(load_cjk_font(t.search()).has_value());
  // A FIFO (it must not hang the search).
  fs::remove(file);
  // Mode 0644 passes the permission test, leaving the regular-file check to refuse it.
  ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
  EXPECT_FALSE(load_cjk_font(t.search()).has_value());
  fs::remove(file);
  // More than 64 MiB.
  {
    std::ofstream big(file, std::ios::binary);
    big.write("OTTO", 4);
    // Seeking past the end and writing one byte gives a size of max_font_bytes + 2 without writing
    // the bytes between.
    big.seekp(static_cast<std::streamoff>(max_font_bytes) + 1);
    big.put('\0');
  }
  EXPECT_FALSE(load_cjk_font(t.search()).has_value());
  // A good font in a folder others may write to.
  write(file, fake_font('g'));
  // The same file is accepted first, so the refusals that follow come from the changed mode alone.
  // The folder's bit is removed again before the file's is set, so each is tested separately.
  EXPECT_TRUE(load_cjk_font(t.search()).has_value());
  fs::permissions(dir, fs::perms::group_write, fs::perm_options::add);
  EXPECT_FALSE(load_cjk_font(t.search()).has_value());
  fs::permissions(dir, fs::perms::group_write, fs::perm_options::remove);
  fs::permissions(file, fs::perms::others_write, fs::perm_options::add);
  EXPECT_FALSE(load_cjk_font(t.search()).has_value());
}

TEST(CjkFontSearch, AFontInAFolderAnyoneMayWriteToIsRefused) {
  Tree t;
  const fs::path shared = t.tmp.path() / "shared";
  write(shared / "NotoSansCJK-Regular.ttc", fake_font('s'));
  FontSearch s = t.search();
  // The missing first entry also shows that an unreadable candidate does not end the search.
  s.system_files = {t.tmp.path() / "missing.ttc", shared / "NotoSansCJK-Regular.ttc"};
  EXPECT_TRUE(load_cjk_font(s).has_value());
  // Like /tmp: world-writable, sticky.
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
  EXPECT_FALSE(load_cjk_font(s).has_value());
}

TEST(FontBytes, LooksLikeFont) {
  // The unlisted elements are zero, so the array has exactly the minimum length.
  const std::uint8_t tt[12] = {0, 1, 0, 0};
  EXPECT_TRUE(looks_like_font(tt));
  const std::uint8_t short_otto[11] = {'O', 'T', 'T', 'O'};
  EXPECT_FALSE(looks_like_font(short_otto));
  const std::uint8_t png[12] = {0x89, 'P', 'N', 'G'};
  EXPECT_FALSE(looks_like_font(png));
}

TEST(FontBytes, TheEmbeddedFacesAreFonts) {
  for (float w : {400.0f, 500.0f, 600.0f}) EXPECT_TRUE(looks_like_font(embedded_ui_font(w))) << w;
  EXPECT_NE(embedded_ui_font(400.0f).data(), embedded_ui_font(600.0f).data());
}

}  // namespace
}  // namespace tessel
