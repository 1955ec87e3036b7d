// The action-items board's public face: the screen the frame routes to.
export { ActionItemsScreen } from './ActionItemsScreen';
