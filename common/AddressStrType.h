#pragma once
// What the user typed into the address bar, as Kv_UtilsHelper::GetAddressStrType classifies it.
// Scoped, so the short value names stay out of the global namespace; the values are fixed.

enum class AddressStrType : int {
    SearchText = 0,   // not an address: search for it with the current search engine
    Url = 1,          // an address to open as typed (after completing a missing scheme)
    IpAddress = 2,    // a dotted quad with a port that the URL parser rejects: open it as http
    CustomScheme = 3, // "about:", "chrome://" or the product's own scheme
};
