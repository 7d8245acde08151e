// FNV-1a, and an output file stream that hashes what it writes.
#include "foundation/content_hash.h"

#include <algorithm>

namespace {

// Computes a running 64-bit FNV-1a hash over memory, over the start of a file and over bytes on
// their way to a file. Stream output collects in a 64 KB buffer; drain() hashes each batch and
// hands it to the filebuf. The stored hash therefore covers drained bytes, and hash() adds the
// pending ones on request. open() must come before writing, since it sets the starting hash and
// the put area.
constexpr std::uint64_t kPrime = 0x100000001b3ull;
constexpr std::size_t kBufferBytes = 1 << 16;

}  // namespace

std::uint64_t contentHash(const char* data, std::size_t size, std::uint64_t hash) {
  for (std::size_t i = 0; i < size; ++i) {
    // The cast keeps a byte such as 0x80 from being sign-extended into the upper 56 bits where
    // char is signed.
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= kPrime;
  }
  return hash;
}

std::uint64_t contentHash(const std::string& bytes, std::uint64_t hash) {
  return contentHash(bytes.data(), bytes.size(), hash);
}

bool fileContentHash(const std::string& path, std::int64_t bytes, std::uint64_t* hash) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in.is_open() || bytes < 0) return false;
  std::vector<char> chunk(kBufferBytes);
  std::uint64_t h = kContentHashStart;
  std::int64_t left = bytes;
  while (left > 0) {
    const std::streamsize want =
        static_cast<std::streamsize>(std::min<std::int64_t>(left, kBufferBytes));
    in.read(chunk.data(), want);
    if (in.gcount() != want) return false;
    h = contentHash(chunk.data(), static_cast<std::size_t>(want), h);
    left -= want;
  }
  *hash = h;
  return true;
}

bool HashedOutputFile::Buffer::drain() {
  const std::ptrdiff_t pending = pptr() - pbase();
  if (pending > 0) {
    hash = contentHash(pbase(), static_cast<std::size_t>(pending), hash);
    if (file.sputn(pbase(), pending) != pending) return false;
  }
  setp(space.data(), space.data() + space.size());
  return true;
}

void HashedOutputFile::Buffer::restart(std::uint64_t from) {
  hash = from;
  setp(space.data(), space.data() + space.size());
}

std::uint64_t HashedOutputFile::Buffer::hashSoFar() const {
  return contentHash(pbase(), static_cast<std::size_t>(pptr() - pbase()), hash);
}

HashedOutputFile::Buffer::int_type HashedOutputFile::Buffer::overflow(int_type c) {
  if (!file.is_open() || !drain()) return traits_type::eof();
  // drain() has emptied the put area, so there is room for `c`; an eof argument asks for the drain
  // alone.
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int HashedOutputFile::Buffer::sync() {
  if (!file.is_open()) return -1;
  return drain() && file.pubsync() == 0 ? 0 : -1;
}

// The base is built before buffer_, so it starts without a buffer; rdbuf() attaches it and clears
// the error state.
HashedOutputFile::HashedOutputFile() : std::ostream(nullptr) {
  buffer_.space.resize(kBufferBytes);
  rdbuf(&buffer_);
}

HashedOutputFile::~HashedOutputFile() {
  if (is_open()) close();
}

void HashedOutputFile::open(const std::string& path, std::ios::openmode mode, std::uint64_t hash) {
  buffer_.restart(hash);
  if (buffer_.file.open(path.c_str(), mode | std::ios::out) == nullptr) {
    setstate(std::ios::failbit);
  } else {
    clear();
  }
}

void HashedOutputFile::close() {
  if (!is_open()) return;
  // Closing the filebuf alone would lose what still waits in `space`.
  const bool drained = buffer_.drain();
  if (buffer_.file.close() == nullptr || !drained) setstate(std::ios::failbit);
}

std::uint64_t HashedOutputFile::hash() const { return buffer_.hashSoFar(); }
