const maxDigits = 7;

/** The text of a number being typed, after one more key; undefined for a key that has no meaning here. */
export function typeNumber(
  text: string,
  key: string,
  allowed: { sign: boolean; decimals: number },
): string | undefined {
  if (key === 'Backspace') return text.slice(0, -1);
  if (key === '-' && allowed.sign) return text.startsWith('-') ? text.slice(1) : `-${text}`;
  if ((key === '.' || key === ',') && allowed.decimals > 0) {
    if (text.includes('.')) return text;
    return /\d/.test(text) ? `${text}.` : `${text}0.`;
  }
  if (!/^\d$/.test(key)) return undefined;
  const [whole = '', fraction] = text.split('.');
  const full = fraction === undefined ? whole.length >= maxDigits : fraction.length >= allowed.decimals;
  return full ? text : text.replace(/^(-?)0$/, '$1') + key;
}
