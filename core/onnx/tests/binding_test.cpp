// Binding the real runtime library (installed by setup) and running the
// tiny Add model on it. Every case runs in its own process, so each starts
// unbound and unlatched.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "core/base/file_descriptor.hpp"
#include "core/onnx/packed_model.hpp"
#include "core/onnx/runtime_library.hpp"
#include "core/onnx/session.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/packed_model_file.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tiny_models.hpp"

namespace mln::onnx {
namespace {

namespace fs = std::filesystem;

// Gives an empty record after noting the failure, because the ASSERT macros return without a value
// and so cannot be used in a function that returns one. The calling test therefore runs on and
// fails again when it tries to bind.
ExactRuntimeLibrary installed_library() {
  const fs::path path = test::installed_onnx_runtime();
  auto library = describe_exact_runtime_library(path);
  if (!library) {
    ADD_FAILURE() << "scripts/setup installs " << path << ": " << library.error().message();
    return {};
  }
  return *library;
}

// The runtime must be bound before this is called. A model that cannot be opened throws, since a
// Session has no empty state to return from outside its class; GoogleTest reports the exception as
// a failure of the running test.
Session open_session(const fs::path& model) {
  auto builder = build_session_builder({}, 1);
  EXPECT_TRUE(builder) << builder.error().message();
  EXPECT_TRUE(builder->set_graph_optimization_level(0));
  auto session = commit_model_file(std::move(*builder), model);
  if (!session) throw std::runtime_error(session.error().message());
  return std::move(*session);
}

// Runs sum = a + b and checks the sums.
void expect_adds(Session& session, const RunOptions* options = nullptr) {
  // The sums are 1 + 10 = 11, 2.5 + 0.25 = 2.75 and -3 + 3 = 0. All of these are exact in binary
  // floating point, so the results can be compared for equality. The tensors borrow these vectors,
  // which are declared first so that they are destroyed after them.
  const std::vector<float> a{1.0f, 2.5f, -3.0f};
  const std::vector<float> b{10.0f, 0.25f, 3.0f};
  const std::vector<std::int64_t> shape{3};
  auto va = Value::borrow_floats(a, shape);
  auto vb = Value::borrow_floats(b, shape);
  ASSERT_TRUE(va && vb);
  const std::vector<NamedInput> inputs{{"a", &*va}, {"b", &*vb}};
  auto outputs = session.run(options, inputs);
  ASSERT_TRUE(outputs) << outputs.error().text;
  const Value* sum = outputs->find("sum");
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(outputs->find("missing"), nullptr);
  auto tensor = sum->float_tensor();
  ASSERT_TRUE(tensor) << tensor.error().text;
  EXPECT_EQ(tensor->shape, shape);
  EXPECT_EQ(std::vector<float>(tensor->data.begin(), tensor->data.end()), (std::vector<float>{11.0f, 2.75f, 0.0f}));
}

// Makes a real attempt to bind rather than reading back an earlier error, so a call can itself
// bind the library or latch its path. Success gives "(bound)", which lets tests compare both
// outcomes as text.
std::string bind_error(const ExactRuntimeLibrary& library) {
  auto r = ensure_onnx_runtime_bound(library);
  return r ? "(bound)" : r.error().message();
}

TEST(RuntimeBinding, BindsTheInstalledLibraryAndRunsAnAdd) {
  test::TempDir dir;
  test::write_tiny_model("add", dir / "add.onnx");
  const ExactRuntimeLibrary library = installed_library();
  ASSERT_TRUE(ensure_onnx_runtime_bound(library)) << bind_error(library);
  ASSERT_TRUE(ensure_onnx_runtime_bound(library));  // the same library again: re-checked, accepted

  // The session is run twice to show that it stays usable after the inputs and outputs of its
  // first run have been released.
  Session session = open_session(dir / "add.onnx");
  EXPECT_EQ(session.input_names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(session.output_names(), (std::vector<std::string>{"sum"}));
  expect_adds(session);
  expect_adds(session);
}

// The loader names the library /proc/self/fd/<n>, and symbolizers, sanitizer
// reports and dladdr read the file again by that name: it must keep naming
// the library after binding, even once other files take new descriptors.
TEST(RuntimeBinding, TheLoadedLibrarysNameKeepsNamingItsFile) {
  const ExactRuntimeLibrary library = installed_library();
  ASSERT_TRUE(ensure_onnx_runtime_bound(library)) << bind_error(library);
  const FileDescriptor other(::open("/dev/null", O_RDONLY | O_CLOEXEC));  // takes the lowest free number
  ASSERT_GE(other.get(), 0);

  std::vector<std::string> names;
  // The callback is a plain C function pointer, so the lambda captures nothing and reaches the
  // vector through the untyped last argument. Returning 0 continues the iteration; any other value
  // would stop it before every loaded object was seen.
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.starts_with("/proc/self/fd/")) static_cast<std::vector<std::string>*>(out)->push_back(name);
        return 0;
      },
      &names);
  ASSERT_EQ(names.size(), 1u);
  struct stat by_name {}, installed {};
  ASSERT_EQ(::stat(names[0].c_str(), &by_name), 0) << names[0];
  ASSERT_EQ(::stat(library.path.c_str(), &installed), 0);
  // The two paths differ as text, so the files are compared by identity: stat follows the
  // descriptor link, and device and inode number together name one file. Had the descriptor been
  // closed at binding, its number could now lead to /dev/null.
  EXPECT_EQ(by_name.st_dev, installed.st_dev);
  EXPECT_EQ(by_name.st_ino, installed.st_ino) << names[0] << " no longer names " << library.path;
}

// The parameter is the second argument of pack_model, so the same model is packed and run once for
// each value listed below.
class PackedSibling : public testing::TestWithParam<int> {};

TEST_P(PackedSibling, RunsTheModelFromItsPackedSibling) {
  test::TempDir dir;
  test::write_tiny_model("add", dir / "add.onnx");
  const auto model = test::read_file_bytes(dir / "add.onnx");
  // With the plain file gone, only the packed sibling can satisfy the plain path that open_session
  // is given.
  fs::remove(dir / "add.onnx");
  test::write_file_bytes(dir / "add.onnx.tpak", test::pack_model(model, static_cast<std::uint8_t>(GetParam())));
  ASSERT_TRUE(ensure_onnx_runtime_bound(installed_library()));
  Session session = open_session(dir / "add.onnx");
  expect_adds(session);
}

INSTANTIATE_TEST_SUITE_P(Strides, PackedSibling, testing::Values(1, 2, 4));

TEST(RuntimeBinding, RefusesCorruptMissingAndForeignModels) {
  test::TempDir dir;
  test::write_tiny_model("add", dir / "add.onnx");
  auto packed = test::pack_model(test::read_file_bytes(dir / "add.onnx"), 2);
  // Flipping one bit keeps the length unchanged, and the file is still recognised as packed: the
  // error expected below comes from the digest check, not from the runtime's model parser.
  packed[14] ^= std::byte{1};
  test::write_file_bytes(dir / "bad.onnx.tpak", packed);
  test::write_file_bytes(dir / "junk.onnx", std::vector<std::byte>(64, std::byte{0x5A}));
  ASSERT_TRUE(ensure_onnx_runtime_bound(installed_library()));

  // Follows the steps of open_session but returns the error text, as failure is the expected
  // result here. Each call builds a new builder because commit_model_file consumes the one it is
  // given.
  auto commit = [&](const fs::path& model) -> std::string {
    auto builder = build_session_builder({}, 1);
    if (!builder) return builder.error().message();
    auto session = commit_model_file(std::move(*builder), model);
    return session ? "(committed)" : session.error().message();
  };
  EXPECT_EQ(commit(dir / "missing.onnx"),
            "model runtime unavailable: ONNX model file was not found: " + (dir / "missing.onnx").string());
  EXPECT_EQ(commit(dir / "bad.onnx"), "model runtime unavailable: packed-model SHA-256 verification failed");
  // The rest of this message is the runtime's own text, so the test fixes only the prefix and
  // requires that something follows it.
  const std::string junk = commit(dir / "junk.onnx");
  EXPECT_TRUE(junk.starts_with("model runtime unavailable: ")) << junk;
  EXPECT_NE(junk, "model runtime unavailable: ") << junk;
}

TEST(RuntimeBinding, TerminateFailsRunsUntilUnset) {
  test::TempDir dir;
  test::write_tiny_model("add", dir / "add.onnx");
  ASSERT_TRUE(ensure_onnx_runtime_bound(installed_library()));
  Session session = open_session(dir / "add.onnx");
  auto options = RunOptions::create();
  ASSERT_TRUE(options) << options.error().text;
  // The flag is set before the run starts, not during it, so the failure does not depend on
  // timing.
  ASSERT_TRUE(options->set_terminate());

  const std::vector<float> a{1.0f};
  const std::vector<std::int64_t> shape{1};
  auto va = Value::borrow_floats(a, shape);
  // One value can serve as both inputs, since a run only borrows its inputs. The sum is never
  // read.
  const std::vector<NamedInput> inputs{{"a", &*va}, {"b", &*va}};
  auto terminated = session.run(&*options, inputs);
  ASSERT_FALSE(terminated);
  EXPECT_NE(terminated.error().text.find("terminate"), std::string::npos) << terminated.error().text;

  // The same options object is used again, which shows that termination is a flag that can be
  // cleared and not a lasting state of the options or the session.
  ASSERT_TRUE(options->unset_terminate());
  expect_adds(session, &*options);
}

TEST(RuntimeBinding, RefusesADifferentLibraryOnceBound) {
  test::TempDir dir;
  const ExactRuntimeLibrary library = installed_library();
  // The copy has the same bytes, and so the same size and digest, as the installed library. Only
  // its path differs, which shows that identical content is not enough once a path is bound.
  fs::copy_file(library.path, dir / "libonnxruntime.so");
  auto copy = describe_exact_runtime_library(dir / "libonnxruntime.so");
  ASSERT_TRUE(copy);
  ASSERT_TRUE(ensure_onnx_runtime_bound(library));
  EXPECT_EQ(bind_error(*copy), "model runtime unavailable: ONNX Runtime is already bound to " +
                                   library.path.string() + "; refusing different exact library " +
                                   copy->path.string());
  // The refusal leaves the existing binding intact.
  EXPECT_EQ(bind_error(library), "(bound)");
}

TEST(RuntimeBinding, AFailedFirstLoadLatchesItsPath) {
  test::TempDir dir;
  // Describing needs only a readable file, so plain text gets a valid record and passes
  // verification. The failure then comes from the loader, after the path has been latched.
  std::ofstream(dir / "libonnxruntime.so") << "this is not an ELF library\n";
  auto fake = describe_exact_runtime_library(dir / "libonnxruntime.so");
  ASSERT_TRUE(fake);
  const std::string first = bind_error(*fake);
  EXPECT_TRUE(first.starts_with("model runtime unavailable: ONNX Runtime failed to load exact library " +
                                fake->path.string() + ": "))
      << first;

  const ExactRuntimeLibrary library = installed_library();
  EXPECT_EQ(bind_error(library), "model runtime unavailable: ONNX Runtime library path is already latched to " +
                                     fake->path.string() + "; refusing different exact library " +
                                     library.path.string());
  // The latched path itself may still be retried.
  EXPECT_TRUE(bind_error(*fake).starts_with("model runtime unavailable: ONNX Runtime failed to load"));
}

TEST(RuntimeBinding, RefusesALibraryChangedAfterItWasDescribed) {
  test::TempDir dir;
  fs::copy_file(installed_library().path, dir / "libonnxruntime.so");
  auto library = describe_exact_runtime_library(dir / "libonnxruntime.so");
  ASSERT_TRUE(library);
  // One appended byte changes both the size and the digest, hence the size + 1 expected below. The
  // temporary stream is destroyed at the end of this statement, which writes the byte out before
  // the bind reads the file.
  std::ofstream(dir / "libonnxruntime.so", std::ios::app | std::ios::binary) << '\0';
  const std::string error = bind_error(*library);
  EXPECT_TRUE(error.starts_with("model runtime unavailable: exact ONNX Runtime integrity failed at " +
                                library->path.string() + ": expected " + std::to_string(library->size) +
                                " bytes/" + library->sha256 + ", actual " + std::to_string(library->size + 1) +
                                " bytes/"))
      << error;
  // Nothing was loaded or latched: the unchanged installed library still binds.
  EXPECT_EQ(bind_error(installed_library()), "(bound)");
}

TEST(RuntimeBinding, BindsTheFirstLibraryFoundInTheDirectories) {
  test::TempDir dir;
  // Two steps up remove the file name and its linux-x64 folder, leaving the directory whose
  // candidates include linux-x64/libonnxruntime.so. The "empty" directory is never created, so the
  // search has to pass over it.
  const fs::path onnxruntime_dir = test::installed_onnx_runtime().parent_path().parent_path();
  auto path = bind_discovered_runtime({.directories = {dir / "empty", onnxruntime_dir}});
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(*path, onnxruntime_dir / "linux-x64/libonnxruntime.so");
  // The missing explicit library is refused during discovery, so the runtime bound just above
  // plays no part in this error.
  auto none = bind_discovered_runtime({.explicit_library = dir / "none.so"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(),
            "model runtime unavailable: explicit ONNX Runtime library is not a file: " + (dir / "none.so").string());
}

TEST(RuntimeBinding, RefusesARuntimeLoadedOutsideTheBinding) {
  const ExactRuntimeLibrary library = installed_library();
  // The handle is never closed, so the library is still loaded when the bind is tried. Even the
  // very file that would be bound is refused when something else loaded it first.
  void* foreign = ::dlopen(library.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(foreign, nullptr) << ::dlerror();
  EXPECT_EQ(bind_error(library),
            "model runtime unavailable: ONNX Runtime was initialized outside the exact runtime boundary before " +
                library.path.string());
}

TEST(RuntimeBinding, ConcurrentRequestsBindOnce) {
  const ExactRuntimeLibrary library = installed_library();
  // The vector has its full size before any thread starts and is not resized, so the references
  // stay valid. Each thread writes only its own string, and the strings are read after the joins,
  // so no lock is needed here.
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (std::string& result : results) threads.emplace_back([&] { result = bind_error(library); });
  for (std::thread& t : threads) t.join();
  for (const std::string& result : results) EXPECT_EQ(result, "(bound)");
}

// Nothing is bound first, so this case depends on having its own process: after any test that
// binds, both calls could succeed. Building a session and creating run options check for the
// binding separately, so both are tried.
TEST(RuntimeBinding, SessionsNeedABoundRuntime) {
  auto builder = build_session_builder({}, 2);
  ASSERT_FALSE(builder);
  EXPECT_EQ(builder.error().message(), "model runtime unavailable: ONNX Runtime is not bound");
  EXPECT_FALSE(RunOptions::create());
}

}  // namespace
}  // namespace mln::onnx
