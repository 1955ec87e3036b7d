// The library feature's public face.
export {
  actionItemsNoneFound,
  canGenerateActionItems,
  canGenerateSummary,
  cleanActionItems,
  cleanSummary,
  hasCleanActionItems,
  hasCleanSummary,
} from './cleanRules';
export { RecordingDetailScreen } from './detail/RecordingDetailScreen';
