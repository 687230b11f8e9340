#pragma once
// AES-128 (FIPS-197) in ECB mode over a zero-padded buffer: the cipher of the password file.
//
// Both functions take the input bytes and their length, a zero-terminated key text of exactly 16
// bytes, and return through *output a new zero-filled buffer of *outputLength + 1 bytes (the input
// length rounded up to a multiple of 16) that the caller releases with delete[]. They return 0, or
// -2 (results untouched) when the key is not 16 bytes long or the input is empty.
// Each call expands its own key, so both may run on any thread.

int aesEncrypt(const unsigned char *input, int inputLength, const char *key, unsigned char **output,
               int *outputLength);
int aesDecrypt(const unsigned char *input, int inputLength, const char *key, unsigned char **output,
               int *outputLength);

// The block layer under both: enciphers (deciphers) length bytes, a multiple of 16, in place under
// the 16 key bytes (any byte values).
void aes128EncryptBlocks(const unsigned char *key, unsigned char *data, int length);
void aes128DecryptBlocks(const unsigned char *key, unsigned char *data, int length);
