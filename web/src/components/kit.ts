import type { Component } from 'svelte';

export type Icon = Component<{ size?: number; strokeWidth?: number }>;

/** The colours of styles.css.  */
export type Tone = 'plain' | 'muted' | 'cold' | 'heat' | 'humidity' | 'warning' | 'alarm';

export interface Option<Value> {
  value: Value;
  label: string;
  hint?: string;
  icon?: Icon;
}
