#pragma once

namespace imaging {

// Stores every language's dialog words in the word table, English first, each row in word-id
// order. Running it again writes the same texts.
void IEFillAllWordTables();

} // namespace imaging
