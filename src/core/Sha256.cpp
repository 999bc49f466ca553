#include "core/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace {

// OpenSSL looks the digest up by name in its providers whenever it is named anew, which costs
// more than hashing a command block: it is looked up once and kept for the program's life.
const EVP_MD* Sha256Digest() {
    static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    return fetched != nullptr ? fetched : EVP_sha256();
}

}  // namespace

struct Sha256Stream::Context {
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(digest); }
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
    if (context_->digest == nullptr ||
        EVP_DigestInit_ex(context_->digest, Sha256Digest(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::AddData(QByteArrayView bytes) {
    if (!bytes.isEmpty())
        EVP_DigestUpdate(context_->digest, bytes.data(), size_t(bytes.size()));
}

QByteArray Sha256Stream::Result() const {
    // The digest of a copy, so that the stream goes on.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    if (copy != nullptr && EVP_MD_CTX_copy_ex(copy, context_->digest) == 1)
        EVP_DigestFinal_ex(copy, reinterpret_cast<unsigned char*>(digest.data()), &length);
    EVP_MD_CTX_free(copy);
    digest.truncate(int(length));
    return digest;
}

QByteArray Sha256Of(QByteArrayView bytes) {
    Sha256Stream stream;
    stream.AddData(bytes);
    return stream.Result();
}
