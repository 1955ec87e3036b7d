// The library feature's public face: Home and the history list, which the frame routes to.
export { HomeScreen } from './home/HomeScreen';
export { HistoryScreen } from './history/HistoryScreen';
