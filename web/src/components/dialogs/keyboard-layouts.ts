/** A page of keys: a string per row, a character per key. Shift gives the upper case. */
export type KeyRows = string[];

export const latinLetters: KeyRows = ['1234567890', 'qwertyuiop', "asdfghjkl'", 'zxcvbnm,.-'];

export const accentedLetters: KeyRows = ['áàâäãåæçčď', 'éèêëěíìîïñ', 'óòôöõøœřšß', 'úùûüůýžþðł'];

/** With the letters, every printable ASCII character: a Wi-Fi pass phrase may hold any of them. */
export const symbols: KeyRows = ['!@#$%^&*()', '+=_/\\|~`"°', ':;?<>[]{}€'];
