// Build-time generator of the demo identities the default build uses against the stand-in server:
// a client certificate and key of exactly the form the tool presents, and a server certificate and
// key for the stand-in. Files that already exist and parse are kept, so a build directory keeps
// one identity (and with it the pins built into the tool) across rebuilds.
//
// Usage: kaldrion_gen_demo_identity <output folder>
#include <botan/asn1_obj.h>
#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/data_src.h>
#include <botan/der_enc.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/pkcs8.h>
#include <botan/pubkey.h>
#include <botan/x509cert.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct subject_name {
  std::string country;       // two letters, PrintableString
  std::string organisation;  // UTF8String
  std::string common_name;   // UTF8String
};

const subject_name client_subject{"DE", "Marvek", "Kaldrion Client"};
const subject_name server_subject{"DE", "Marvek", "kaldrion-sim-server"};

void encode_attribute(Botan::DER_Encoder& der, const char* oid_name, const std::string& value,
                      Botan::ASN1_Type string_type) {
  der.start_set()
      .start_sequence()
      .encode(Botan::OID::from_string(oid_name))
      .encode(Botan::ASN1_String(value, string_type))
      .end_cons()
      .end_cons();
}

// Name ::= SEQUENCE OF RelativeDistinguishedName, here C, O, CN in that order.
void encode_name(Botan::DER_Encoder& der, const subject_name& name) {
  der.start_sequence();
  encode_attribute(der, "X520.Country", name.country, Botan::ASN1_Type::PrintableString);
  encode_attribute(der, "X520.Organization", name.organisation, Botan::ASN1_Type::Utf8String);
  encode_attribute(der, "X520.CommonName", name.common_name, Botan::ASN1_Type::Utf8String);
  der.end_cons();
}

// A serial number whose DER INTEGER content is exactly four bytes (positive, top byte non-zero).
Botan::BigInt four_byte_serial(Botan::RandomNumberGenerator& rng) {
  std::uint8_t bytes[4];
  rng.randomize(bytes, sizeof bytes);
  bytes[0] = static_cast<std::uint8_t>((bytes[0] & 0x7F) | 0x01);
  return Botan::BigInt::from_bytes(bytes);
}

// X.509 v3, ECDSA with SHA-256, self-signed, UTCTime start, GeneralizedTime end, no extensions.
std::vector<std::uint8_t> self_signed_certificate(const Botan::ECDSA_PrivateKey& key,
                                                  const subject_name& subject,
                                                  Botan::RandomNumberGenerator& rng) {
  Botan::PK_Signer signer(key, rng, "SHA-256", Botan::Signature_Format::DerSequence);
  const Botan::AlgorithmIdentifier signature_algorithm = signer.algorithm_identifier();

  const auto start = std::chrono::system_clock::now() - std::chrono::hours(24);
  const Botan::ASN1_Time not_before(start);  // before 2050: UTCTime
  const Botan::ASN1_Time not_after("20991231235959Z", Botan::ASN1_Type::GeneralizedTime);

  std::vector<std::uint8_t> tbs;
  Botan::DER_Encoder tbs_der(tbs);
  tbs_der.start_sequence()
      .start_explicit_context_specific(0)
      .encode(static_cast<std::size_t>(2))
      .end_explicit()
      .encode(four_byte_serial(rng))
      .encode(signature_algorithm);
  encode_name(tbs_der, subject);
  tbs_der.start_sequence().encode(not_before).encode(not_after).end_cons();
  encode_name(tbs_der, subject);
  tbs_der.raw_bytes(key.subject_public_key()).end_cons();

  const std::vector<std::uint8_t> signature = signer.sign_message(tbs, rng);

  std::vector<std::uint8_t> certificate;
  Botan::DER_Encoder(certificate)
      .start_sequence()
      .raw_bytes(tbs)
      .encode(signature_algorithm)
      .encode(signature, Botan::ASN1_Type::BitString)
      .end_cons();
  return certificate;
}

template <typename Bytes>
void write_file(const fs::path& path, const Bytes& bytes) {
  const fs::path temporary = fs::path(path).concat(".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(std::data(bytes)), static_cast<std::streamsize>(std::size(bytes)));
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write);
  fs::rename(temporary, path);
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// True when all five files are present, parse, and each key matches its certificate.
bool existing_identity_is_usable(const fs::path& folder) {
  try {
    const Botan::X509_Certificate client(read_file(folder / "client-certificate.der"));
    const auto client_key_bytes = read_file(folder / "client-key.der");
    const auto client_key = Botan::PKCS8::load_key(std::span<const std::uint8_t>(client_key_bytes));
    const Botan::X509_Certificate server(read_file(folder / "server-certificate.der"));
    const Botan::X509_Certificate server_pem((folder / "server-certificate.pem").string());
    Botan::DataSource_Stream server_key_source((folder / "server-key.pem").string());
    const auto server_key = Botan::PKCS8::load_key(server_key_source);
    return client.subject_public_key()->public_key_bits() == client_key->public_key_bits() &&
           server.subject_public_key()->public_key_bits() == server_key->public_key_bits() &&
           server == server_pem;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <output folder>\n";
    return 2;
  }
  try {
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    const char* names[] = {"client-certificate.der", "client-key.der", "server-certificate.der",
                           "server-certificate.pem", "server-key.pem"};
    if (existing_identity_is_usable(folder)) {
      // Keep the identity; only mark the outputs as up to date for the build system.
      const auto now = fs::file_time_type::clock::now();
      for (const char* name : names) fs::last_write_time(folder / name, now);
      return 0;
    }

    Botan::AutoSeeded_RNG rng;
    const Botan::EC_Group p256 = Botan::EC_Group::from_name("secp256r1");

    const Botan::ECDSA_PrivateKey client_key(rng, p256);
    write_file(folder / "client-certificate.der", self_signed_certificate(client_key, client_subject, rng));
    write_file(folder / "client-key.der", Botan::PKCS8::BER_encode(client_key));

    const Botan::ECDSA_PrivateKey server_key(rng, p256);
    const auto server_der = self_signed_certificate(server_key, server_subject, rng);
    write_file(folder / "server-certificate.der", server_der);
    write_file(folder / "server-certificate.pem", Botan::X509_Certificate(server_der).PEM_encode());
    write_file(folder / "server-key.pem", Botan::PKCS8::PEM_encode(server_key));
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "kaldrion_gen_demo_identity: " << e.what() << "\n";
    return 1;
  }
}
