// What the user chose on the items shown (the items selected and the groups opened). It belongs to
// one bucket, range and member (`scope`): a choice made in another scope reads as a fresh one.
import { useState } from 'react';

import type { ItemId } from './RecordingGroupCard';

export interface Choice {
  scope: string;
  selection: Record<string, ItemId[]>;
  expanded: string[];
}
const freshChoice = (scope: string): Choice => ({ scope, selection: {}, expanded: [] });

export function useChoice(scope: string) {
  const [choiceState, setChoice] = useState<Choice>(() => freshChoice(scope));
  const choice = choiceState.scope === scope ? choiceState : freshChoice(scope);
  const changeChoice = (change: (c: Choice) => Choice) => setChoice((prev) => change(prev.scope === scope ? prev : freshChoice(scope)));
  return { choice, setChoice, changeChoice };
}
