// The product's mascot, shown on the about screen (and wherever the product greets the user).
import mascotUrl from './mascot.svg';

export const MASCOT_PATH = mascotUrl;
